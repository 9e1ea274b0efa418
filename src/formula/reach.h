// The one door through which a function reads cells its arguments do not
// name (a Reads::Anywhere function: INDIRECT, OFFSET, CELL without a
// reference). A recalculation evaluates a formula cell so reached before the
// formula that reached it, when the pass has not evaluated it yet.
#pragma once

#include "formula/formula.h"

namespace quorvel::formula {

// Says that the running function is about to read `area` (corners in order)
// of `cells`. True when it may read it now; false during a recalculation
// when a formula cell inside is due in the pass and not evaluated yet: the
// function then returns not_reached(), and the recalculation evaluates that
// cell first and this formula again.
bool reach_area(const CellMap& cells, const Rect& area);

// What a function returns when reach_area said no. The recalculation
// discards it; no cell ever holds it.
Result<Variant> not_reached();

}  // namespace quorvel::formula

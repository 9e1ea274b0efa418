// Linked into the formula and interpreter test programs: every formula they
// evaluate is read-audited (src/formula/read_audit.h).
#include "formula/read_audit.h"

namespace {

const bool kAudited = quorvel::formula::set_read_audit(true);

}  // namespace

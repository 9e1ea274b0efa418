/*
 * Tags fed to start and end fill two maps, cell styles and data styles, which shows joins by name
 * only when asked, so either may come first. A date style stays open between its tags because its
 * children settle its kind.
 */
#include "io/ods_styles.h"

namespace quorvel {

namespace {

// Styles kept per spreadsheet, far more than files hold; chains of parents
// followed, which a file could make endless.
constexpr size_t kMaxStyles = 1u << 20;
constexpr int kMaxParents = 64;

bool names_data_style(std::string_view name) {
  return name == "number-style" || name == "currency-style" || name == "percentage-style" || name == "time-style" ||
         name == "boolean-style" || name == "text-style";
}

}  // namespace

void OdsDataStyles::start(const XmlEv& ev, std::string_view name) {
  std::string_view style;
  if (name == "style") {
    std::string_view family, parent, data;
    if (!find_attr(ev, "family", family) || family != "table-cell" || !find_attr(ev, "name", style)) return;
    if (cell_styles_.size() >= kMaxStyles) return;
    find_attr(ev, "parent-style-name", parent);
    find_attr(ev, "data-style-name", data);
    cell_styles_.insert_or_assign(std::string(style), CellStyle{std::string(parent), std::string(data)});
  } else if (name == "date-style") {
    if (!find_attr(ev, "name", style)) return;
    reading_.assign(style);
    reading_kind_ = DateKind::Date;
    // An empty element has no end tag to store it, so it is stored here as a plain date.
    if (ev.kind == XmlEvKind::Empty) end(name);
  } else if (name == "hours" || name == "minutes" || name == "seconds") {
    // Time styles hold these tags too; with no date style open they change nothing.
    if (!reading_.empty()) reading_kind_ = DateKind::DateTime;
  } else if (names_data_style(name)) {
    if (find_attr(ev, "name", style) && data_styles_.size() < kMaxStyles)
      data_styles_.insert_or_assign(std::string(style), DateKind::None);
  }
}

void OdsDataStyles::end(std::string_view name) {
  if (name != "date-style" || reading_.empty()) return;
  if (data_styles_.size() < kMaxStyles) data_styles_.insert_or_assign(reading_, reading_kind_);
  reading_.clear();
}

std::optional<DateKind> OdsDataStyles::shows(std::string_view cell_style) const {
  std::string name(cell_style);
  // Parents that form a loop, A to B to A, give nothing after 64 lookups.
  for (int step = 0; step < kMaxParents && !name.empty(); ++step) {
    auto it = cell_styles_.find(name);
    if (it == cell_styles_.end()) return std::nullopt;
    if (!it->second.data.empty()) {
      auto d = data_styles_.find(it->second.data);
      // A named but unknown data style ends the search without trying parents. Nothing lets the
      // reader judge by the date's text, while None makes it a number.
      return d == data_styles_.end() ? std::nullopt : std::optional(d->second);
    }
    name = it->second.parent;
  }
  return std::nullopt;
}

}  // namespace quorvel

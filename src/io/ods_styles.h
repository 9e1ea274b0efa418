// The data styles of an OpenDocument spreadsheet, as far as they show dates:
// what the .ods reader reads a date cell by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/readers.h"
#include "io/xml_pull.h"

namespace quorvel {

// What the data styles of a spreadsheet show, found through the cell styles
// that use them (of styles.xml's common styles and content.xml's automatic
// ones): a date style shows a date-time when it has hours, minutes or
// seconds, else a date; any other data style shows no date.
class OdsDataStyles {
 public:
  // The start and end tags of the styles read (the common styles, or the
  // automatic ones); `name` is the local name.
  void start(const XmlEv& ev, std::string_view name);
  void end(std::string_view name);

  // What the named cell style's data style shows, its parents' when it has
  // none of its own; nothing when none of them names a data style known here.
  std::optional<DateKind> shows(std::string_view cell_style) const;

 private:
  struct CellStyle {
    std::string parent, data;
  };
  std::unordered_map<std::string, CellStyle> cell_styles_;
  std::unordered_map<std::string, DateKind> data_styles_;
  std::string reading_;  // the date style open, if any
  DateKind reading_kind_ = DateKind::Date;
};

}  // namespace quorvel

// The two workbook writers: the parts of an xlsx package and the content of
// an ODS package, built as texts. Internal to src/io.
#pragma once

#include <string>
#include <vector>

#include "io/stop_poll.h"
#include "io/workbook_io.h"

namespace quorvel {

// Each returns the archive's bytes, or fails with kInterrupted once `stop`
// has heard the host's stop.
Result<std::string> build_xlsx_package(const std::vector<SheetToSave>& sheets, StopPoll& stop);
Result<std::string> build_ods_package(const std::vector<SheetToSave>& sheets, StopPoll& stop);

}  // namespace quorvel

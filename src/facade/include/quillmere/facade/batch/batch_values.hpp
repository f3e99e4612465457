// The batch vocabulary of the binding: the error mode, the run control with its progress bar, the
// export report and output paths, and the batch errors' constructors, named in the facade. Only
// names; each is the batch library's own.
#pragma once

#include "quillmere/batch/errors.hpp"
#include "quillmere/batch/export_report.hpp"
#include "quillmere/batch/runner.hpp"

namespace quillmere::facade {

using batch::BatchErrorMode;
using batch::BatchExportReport;
using batch::RunControl;

using batch::k_n_jobs_message;
using batch::k_n_jobs_operation;
using batch::make_progress_bar;
using batch::new_error_with_message;
using batch::validation_error;
using batch::write_report;

}  // namespace quillmere::facade

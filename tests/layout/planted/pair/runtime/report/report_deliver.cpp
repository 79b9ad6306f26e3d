#include "runtime/report/report_deliver.h"
#include "runtime/report/report.h"

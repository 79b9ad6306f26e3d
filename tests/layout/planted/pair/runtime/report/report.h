#pragma once
#include "runtime/report/report_deliver.h"

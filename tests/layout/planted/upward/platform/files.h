#pragma once
#include "runtime/run.h"

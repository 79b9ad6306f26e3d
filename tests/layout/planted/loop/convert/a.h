#pragma once
#include "convert/b.h"

#include "convert/c.h"
#include "convert/a.h"

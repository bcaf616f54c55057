#include "protocol/access.h"

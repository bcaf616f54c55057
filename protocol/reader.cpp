#include "protocol/reader.h"

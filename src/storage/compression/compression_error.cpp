#include "storage/compression/compression_error.h"

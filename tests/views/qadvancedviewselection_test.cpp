#include "viewtestsupport.h"

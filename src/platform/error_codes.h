// The OS/2 error number of a failed Linux call.
#pragma once

#include "platform/os2.h"

APIRET Os2ErrorFromErrno(int error);

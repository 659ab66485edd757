/*
 * Translates errno values through one switch; a value without its own case, such as ETIMEDOUT,
 * comes out as ERROR_GEN_FAILURE.
 */
#include "platform/error_codes.h"

#include <errno.h>

APIRET Os2ErrorFromErrno(int error) {
    switch (error) {
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_HANDLE_DISK_FULL;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EIO:
        return ERROR_WRITE_FAULT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

/*
 * Reports readiness to systemd when built with NOWPLAYING_SYSTEMD, and does nothing otherwise.
 */
#include "standin/program/readiness.h"

#ifdef NOWPLAYING_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

void SayReady() {
#ifdef NOWPLAYING_SYSTEMD
    sd_notify(0, "READY=1");
#endif
}

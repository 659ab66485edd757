/*
 * Reports readiness to systemd when built with STANDIN_WITH_SYSTEMD, and does nothing otherwise.
 */
#include "standin/readiness.h"

#ifdef STANDIN_WITH_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

void SayReady() {
#ifdef STANDIN_WITH_SYSTEMD
    sd_notify(0, "READY=1");
#endif
}

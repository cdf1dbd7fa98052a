#pragma once

// The NSS headers the signature code uses. One of them names a structure member "slots",
// which Qt defines as a keyword macro: it is lifted while they are read.

#ifdef slots
#undef slots
#define SCRIVET_NSS_RESTORE_SLOTS
#endif

#include <cert.h>
#include <certdb.h>
#include <cms.h>
#include <hasht.h>
#include <nss.h>
#include <pk11pub.h>
#include <prtime.h>
#include <secerr.h>
#include <sechash.h>
#include <secoid.h>

#ifdef SCRIVET_NSS_RESTORE_SLOTS
#undef SCRIVET_NSS_RESTORE_SLOTS
#define slots Q_SLOTS
#endif

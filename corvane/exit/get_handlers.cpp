#include "exit/api_exits.h"

extern "C" void GetBefore(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQGMO, PMQLONG,
                          PPMQVOID, PPMQLONG, PMQLONG, PMQLONG) {}
extern "C" void GetAfter(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQGMO, PMQLONG,
                         PPMQVOID, PPMQLONG, PMQLONG, PMQLONG) {}
extern "C" void CallbackBefore(PMQAXP, PMQAXC, PMQHCONN, PPMQMD, PPMQGMO, PPMQVOID,
                               PPMQCBC) {}
extern "C" void CallbackAfter(PMQAXP, PMQAXC, PMQHCONN, PPMQMD, PPMQGMO, PPMQVOID,
                              PPMQCBC) {}
extern "C" void CbBefore(PMQAXP, PMQAXC, PMQHCONN, PMQLONG, PPMQCBD, PMQHOBJ, PPMQMD,
                         PPMQGMO, PMQLONG, PMQLONG) {}
extern "C" void CbAfter(PMQAXP, PMQAXC, PMQHCONN, PMQLONG, PPMQCBD, PMQHOBJ, PPMQMD,
                        PPMQGMO, PMQLONG, PMQLONG) {}

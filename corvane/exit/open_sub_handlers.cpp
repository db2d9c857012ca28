#include "exit/api_exits.h"

extern "C" void OpenBefore(PMQAXP, PMQAXC, PMQHCONN, PPMQOD, PMQLONG, PPMQHOBJ, PMQLONG,
                           PMQLONG) {}
extern "C" void OpenAfter(PMQAXP, PMQAXC, PMQHCONN, PPMQOD, PMQLONG, PPMQHOBJ, PMQLONG,
                          PMQLONG) {}
extern "C" void SubBefore(PMQAXP, PMQAXC, PMQHCONN, PPMQSD, PPMQHOBJ, PPMQHOBJ, PMQLONG,
                          PMQLONG) {}
extern "C" void SubAfter(PMQAXP, PMQAXC, PMQHCONN, PPMQSD, PPMQHOBJ, PPMQHOBJ, PMQLONG,
                         PMQLONG) {}
extern "C" void SubrqBefore(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PMQLONG, PPMQSRO, PMQLONG,
                            PMQLONG) {}
extern "C" void SubrqAfter(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PMQLONG, PPMQSRO, PMQLONG,
                           PMQLONG) {}

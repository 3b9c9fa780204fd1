// Stands in for the installed program in the end-to-end test: from the folder it runs from, it
// checks VANTREL_UPDATE_URL with the key in VANTREL_UPDATE_KEY as version 0.1.4 and installs
// what it finds. Exit codes: 0 installed, 2 not in an application folder, 3 check failed,
// 4 no newer version, 5 install failed. Errors go to standard error.
#include <cstdio>
#include <cstdlib>

#include "vantrel/app_update/app_update.h"

int main() {
    using namespace vantrel::app_update;
    const char* url = std::getenv("VANTREL_UPDATE_URL");
    const char* key = std::getenv("VANTREL_UPDATE_KEY");
    if (!running_bundle())
        return 2;
    auto found = check(url ? url : "", key ? key : "", "0.1.4");
    if (!found) {
        std::fprintf(stderr, "%s\n", found.error().message.c_str());
        return 3;
    }
    if (!*found)
        return 4;
    auto installed = (*found)->install();
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().message.c_str());
        return 5;
    }
    return 0;
}

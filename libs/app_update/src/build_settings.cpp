/*
 * Compilation needs both macros defined by the build; these functions return their text as views.
 */
#include "vantrel/app_update/build_settings.h"

namespace vantrel::app_update {

std::string_view built_in_public_key() {
    return VANTREL_UPDATE_PUBLIC_KEY;
}

std::string_view built_in_manifest_url() {
    return VANTREL_UPDATE_MANIFEST_URL;
}

}  // namespace vantrel::app_update

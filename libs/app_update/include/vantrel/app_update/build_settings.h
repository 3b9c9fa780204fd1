// The self-update's build settings (CMake cache variables VANTREL_UPDATE_PUBLIC_KEY and
// VANTREL_UPDATE_MANIFEST_URL).
#pragma once

#include <string_view>

namespace vantrel::app_update {

// The base64 line of the minisign key release archives are signed with, as configured (may be
// empty or carry white space).
std::string_view built_in_public_key();

// The release manifest's address.
std::string_view built_in_manifest_url();

}  // namespace vantrel::app_update

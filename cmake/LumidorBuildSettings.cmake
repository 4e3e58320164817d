# Build settings that name the maker's services, each empty by default (see
# src/program/build_settings.h), checked here, before anything else is configured (even the
# compiler), so that a wrong value stops the configure step at once with a message instead of
# making a build that quietly goes without it.
set(LUMIDOR_SUPPORT_ADDRESS "" CACHE STRING "Support mail address for crash reports and change requests")
set(LUMIDOR_UPDATE_BASE_URL "" CACHE STRING "Update server base address (ending in /)")
set(LUMIDOR_HOME_PAGE_URL "" CACHE STRING "The program's home page (web control page footer, Help menu)")
set(LUMIDOR_COMMUNITY_URL "" CACHE STRING "The program's community page (web control page footer, Help menu)")
set(LUMIDOR_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the update archives, 64 hexadecimal digits")

# The key: empty (no key: nothing downloaded is ever installed) or the 64 hexadecimal digits
# that "lumidor-sign-release keygen" printed. Anything else would be dropped by the program.
string(STRIP "${LUMIDOR_UPDATE_PUBLIC_KEY}" _lumidor_key)
if(NOT _lumidor_key STREQUAL "" AND NOT _lumidor_key MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "LUMIDOR_UPDATE_PUBLIC_KEY holds characters that are not hexadecimal digits: "
    "\"${LUMIDOR_UPDATE_PUBLIC_KEY}\". Give the 64 hexadecimal digits that "
    "\"lumidor-sign-release keygen\" printed, or leave it empty for a build that installs no update.")
endif()
string(LENGTH "${_lumidor_key}" _lumidor_key_length)
if(NOT _lumidor_key_length EQUAL 0 AND NOT _lumidor_key_length EQUAL 64)
  message(FATAL_ERROR "LUMIDOR_UPDATE_PUBLIC_KEY has ${_lumidor_key_length} hexadecimal digits, not 64: "
    "\"${LUMIDOR_UPDATE_PUBLIC_KEY}\". Give the 64 hexadecimal digits that "
    "\"lumidor-sign-release keygen\" printed, or leave it empty for a build that installs no update.")
endif()

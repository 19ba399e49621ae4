# The warnings beyond -Wall -Wextra -Wpedantic, the switch that makes them
# errors, and the hardening a Debian package build gives its programs.

# A name that hides another of an enclosing scope is a bug waiting for the
# day one of the two is renamed.
add_compile_options(-Wshadow)

# The CI build fails on any warning (the Makefile turns this on when CI is
# set). It stays off everywhere else: a newer compiler with a new warning
# must not stop a user's build.
option(GALVINOR_WERROR "Treat every compiler warning as an error" OFF)
if(GALVINOR_WERROR)
    add_compile_options(-Werror)
endif()

# What dpkg-buildflags gives on Debian 12 (CPPFLAGS, CXXFLAGS and LDFLAGS),
# with bindnow and PIE as well, so that the program of `make run`, `make
# install` and the .deb is built as Debian builds its own packages.
#
# Not in the sanitizer and fuzz builds: _FORTIFY_SOURCE swaps the string and
# memory functions for checking variants that AddressSanitizer cannot see
# into, and the stack protector only adds its own checks to those of the
# sanitizers. GALVINOR_SANITIZE and GALVINOR_FUZZ are read from the cache,
# where -D puts them; their option() comes later and defaults to OFF.
if(NOT GALVINOR_SANITIZE AND NOT GALVINOR_FUZZ)
    # glibc's checking variants need the optimiser, and warn without it.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_link_options(LINKER:-z,relro,-z,now)

    include(CheckPIESupported)
    check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
    if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
        message(WARNING "The programs are not position-independent: the linker cannot make PIE\n${pie_output}")
    endif()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# The package's copyright file, in Debian's machine-readable format, made
# from the licence at the root of the source so that the two never differ:
#   cmake -DLICENSE=LICENSE -DTEMPLATE=copyright.in -DOUTPUT=copyright -P copyright.cmake
file(READ ${LICENSE} licence)
if(NOT licence MATCHES "^Copyright \\(c\\) ([^\n]+)\n\n+(.+)$")
    message(FATAL_ERROR "${LICENSE} does not begin with a line \"Copyright (c) YEAR HOLDER\" and a blank line")
endif()
set(copyright ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" text)

# A field's continuation lines begin with a space, and an empty line of the
# text is written as a lone full stop. Twice, for empty lines that follow
# each other: one pass cannot match two that share a line break.
string(REPLACE "\n" "\n " license_text " ${text}")
string(REPLACE "\n \n" "\n .\n" license_text "${license_text}")
string(REPLACE "\n \n" "\n .\n" license_text "${license_text}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

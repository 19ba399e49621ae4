# The warnings beyond -Wall -Wextra -Wpedantic, and the hardening a Debian
# package build gives its programs.

# A name that hides another of an enclosing scope is a bug waiting for the
# day one of the two is renamed.
add_compile_options(-Wshadow)

# The test that stands for the suite when GoogleTest was not found at
# configure time: it fails, saying so.
message(FATAL_ERROR "GoogleTest was not found when the build was configured, so the unit tests "
                    "were not built. Install it (Debian: apt-get install libgtest-dev "
                    "libgmock-dev) and configure again.")

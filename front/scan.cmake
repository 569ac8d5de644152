# The structure scan: shared by the interactive system and the runtime image.
quelm_add_library(quelm_front_scan
  scan.cpp
  scan_rows.cpp
)
quelm_link(quelm_front_scan quelm_core quelm_errors)

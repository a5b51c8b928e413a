# Sourced by the whole-process benchmarks: bench_door_files FOLDER COMMAND
# writes a selvane.cfg with one editor (slot 1 runs COMMAND) and a DOOR.SYS
# for Jane Doe, an ANSI caller on COM1 with an hour left.
bench_door_files() {
  printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "-NONE-" "-NONE-" "-NONE-" "-NONE-" \
      "$2" "-NONE-" "-NONE-" "-NONE-" "-NONE-" > "$1/selvane.cfg"
  printf '%s\r\n' "COM1:" "38400" "8" "1" "38400" "Y" "N" "Y" "Y" "Jane Doe" "Town" "555" "555" "X" \
      "50" "27" "06/14/26" "3600" "60" "GR" > "$1/DOOR.SYS"
}

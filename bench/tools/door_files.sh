# Sourced by the whole-process benchmarks.  bench_door_files FOLDER COMMAND
# writes a selvane.cfg with one editor (slot 1 runs COMMAND) and a DOOR.SYS
# for Jane Doe, an ANSI caller on COM1 with an hour left;
# bench_menu_files FOLDER the same DOOR.SYS and a selvane.cfg of five slots
# (the whole menu; slot N runs "slotN"), and bench_menu_config FOLDER the
# selvane.cfg alone.
bench_door_sys() {
  printf '%s\r\n' "COM1:" "38400" "8" "1" "38400" "Y" "N" "Y" "Y" "Jane Doe" "Town" "555" "555" "X" \
      "50" "27" "06/14/26" "3600" "60" "GR" > "$1/DOOR.SYS"
}
bench_door_files() {
  printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "-NONE-" "-NONE-" "-NONE-" "-NONE-" \
      "$2" "-NONE-" "-NONE-" "-NONE-" "-NONE-" > "$1/selvane.cfg"
  bench_door_sys "$1"
}
bench_menu_config() {
  printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "Two" "Three" "Four" "Five" \
      "slot1" "slot2" "slot3" "slot4" "slot5" > "$1/selvane.cfg"
}
bench_menu_files() {
  bench_menu_config "$1"
  bench_door_sys "$1"
}

// Drop files (DOOR.SYS, DORINFO<n>.DEF) and the local log-on: who the caller
// is, on which port, at what rate, with how much time.
#pragma once

void loadDropFile();   // chooses by door.dropFileType, then fixes comPort, names and node
void loadDoorSys();
void loadDorinfo();
void localLogon();

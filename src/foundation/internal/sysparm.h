// Offsets of the system parameter record (SYSPARM of "0SA", 608 bytes,
// one record) that the session's hooks and the frame processor read.
#pragma once

enum : int {
  kSysparmDb = 30,         // database of the terminal-emulator hooks (3)
  kSysparmDirDb = 67,      // database of the directory process (3)
  kSysparmDirAp = 70,      // its application (3)
  kSysparmDirType = 73,    // its process type; 1 = a directory process is named
  kSysparmDirName = 74,    // its name (30)
  kSysparmKeaAp = 380,     // application of the terminal-emulator hooks (3)
  kSysparmKeaVer = 383,    // their version (2)
  kSysparmKeaStart = 385,  // name of the start-up hook (30)
  kSysparmKeaExit = 475,   // name of the exit hook (30)
  kSysparmAcl = 606,       // access-control switches; 607 the third flag
};

// Data directories with the system files of an installation (the build's
// distribution of tools/mkdata/install.txt, bootstrapped), for tests that
// run whole sessions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Copies the system files into dir (created when missing). An installed
// directory has also been through the first run (its APPL file holds the
// four system applications), so a session there runs its start process; a
// new one (installed = false) makes the next session the first run. The
// files are written once per build, by the bootstrap of the build's
// distribution and one first run of kivo, into template directories of the
// build tree, and every case copies them from there into its own directory.
void prepare_data_dir(const std::string& dir, bool installed = true);

// Copies the build's distribution (the SUMMARY and raw files of the system
// applications with their checksums, tools/rawwrite/rawdist.h) into dir,
// as scripts/prepare-data does before it bootstraps.
void copy_distribution(const std::string& dir);

// Writes the records of a kivo-mkdata description into dir (an application
// a session there runs): "" when written, else what kivo-mkdata said. Into a
// directory that still holds, unchanged, what prepare_data_dir or an earlier
// load_data_dir copied there, the description is loaded once per build
// (and day) into a template of the build tree, keyed by that directory's
// template, the description's texts and kivo-mkdata, and copied from there;
// into any other directory, and when kivo-mkdata refuses the description,
// kivo-mkdata writes the directory itself.
std::string load_data_dir(const std::string& dir, const std::string& description);
// The same for several descriptions loaded in order: "" when all were
// written, else what kivo-mkdata said of the first that failed (its index
// in *failed). The template of each after the ones before it is found or
// made first, and the directory gets only the last one, copied once.
std::string load_data_dir(const std::string& dir, const std::vector<std::string>& descriptions,
                          size_t* failed = nullptr);

// The stored password of user id `id` as the fields of a kivo-mkdata "rec"
// line of the USER file (" OFFSET=u8:BYTE" for each byte), scrambled as the
// USER file stores it. Fills the common area and resets the password
// module's settings first.
std::string user_password_fields(const char* id, const char* password);
// The same stored password as its kUtPwdLen bytes, scrambled with the
// password module's current settings (nothing is reset); throws when the
// password cannot be scrambled.
std::string stored_password(const char* id, const char* password);

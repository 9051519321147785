// The translation unit that carries the test programs' shared precompiled
// headers (kivo_test_headers in cmake/kivo.cmake); it defines nothing.

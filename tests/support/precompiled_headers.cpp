// The translation unit that makes the test executables' shared precompiled
// header (cmake/Pelo7Test.cmake); the header list is the whole of it.

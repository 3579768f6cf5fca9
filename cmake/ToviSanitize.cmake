# Sanitizer and fuzzing builds. Both instrument every target of the tree (the
# keyboard, the tests and the test tools alike); Qt and the other system
# libraries stay as Debian ships them.
#
#   TOVI_SANITIZE=address  AddressSanitizer + UndefinedBehaviorSanitizer
#   TOVI_SANITIZE=thread   ThreadSanitizer
#   TOVI_FUZZ=ON           libFuzzer targets in tests/fuzz (clang only); the
#                          tree is built with ASan + UBSan and coverage
#
# A sanitizer report fails the test that triggered it. The suppressions of
# Qt's own known reports are in tests/sanitizers; tovi_add_test points the
# runtimes at them.
set(TOVI_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan), thread (TSan) or empty")
set_property(CACHE TOVI_SANITIZE PROPERTY STRINGS "" address thread)
option(TOVI_FUZZ "Build the libFuzzer targets and run each briefly in ctest (clang only)" OFF)

set(TOVI_SANITIZER_DIR "${CMAKE_SOURCE_DIR}/tests/sanitizers")

if(TOVI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOVI_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(TOVI_SANITIZE AND NOT TOVI_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "TOVI_FUZZ builds with TOVI_SANITIZE=address only")
  endif()
  set(TOVI_SANITIZE address CACHE STRING "" FORCE)
  # Coverage for libFuzzer in every library; the fuzz targets add the
  # libFuzzer runtime with -fsanitize=fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TOVI_SANITIZE STREQUAL "address")
  set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
elseif(TOVI_SANITIZE STREQUAL "thread")
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(TOVI_SANITIZE)
  message(FATAL_ERROR "TOVI_SANITIZE must be address, thread or empty, not '${TOVI_SANITIZE}'")
endif()

if(flags)
  add_compile_options(${flags})
  add_link_options(${flags})
  message(STATUS "Sanitizers: ${TOVI_SANITIZE}")
endif()

# The environment a sanitized test (and every process it starts) runs with.
# Qt and the Wayland libraries are built without frame pointers: only the
# slow unwinder gives the whole stack of an allocation, which the leak
# suppressions need to name Qt's own functions.
set(TOVI_SANITIZER_ENV)
if(TOVI_SANITIZE STREQUAL "address")
  list(APPEND TOVI_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${TOVI_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${TOVI_SANITIZER_DIR}/ubsan.supp")
elseif(TOVI_SANITIZE STREQUAL "thread")
  list(APPEND TOVI_SANITIZER_ENV
    "TSAN_OPTIONS=ignore_noninstrumented_modules=1:halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=${TOVI_SANITIZER_DIR}/tsan.supp")
endif()

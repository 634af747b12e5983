# ONNX Runtime, as fetched by scripts/fetch-third-party into third_party/.
# Code builds against its C/C++ headers only; the programs open the library
# with dlopen at run time, so it is copied beside them (with its licence
# texts) instead of being linked.
set(VORN_ORT_DIR ${PROJECT_SOURCE_DIR}/third_party/onnxruntime)
if(NOT EXISTS ${VORN_ORT_DIR}/include/onnxruntime_cxx_api.h OR
   NOT EXISTS ${VORN_ORT_DIR}/lib/libonnxruntime.so)
  message(FATAL_ERROR "ONNX Runtime is missing from ${VORN_ORT_DIR}: run scripts/fetch-third-party "
                      "(scripts/build does it)")
endif()

add_library(vorn_onnxruntime_headers INTERFACE)
target_include_directories(vorn_onnxruntime_headers SYSTEM INTERFACE ${VORN_ORT_DIR}/include)

set(VORN_ORT_COPIES
    ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1
    ${CMAKE_BINARY_DIR}/bin/licenses/onnxruntime/LICENSE
    ${CMAKE_BINARY_DIR}/bin/licenses/onnxruntime/ThirdPartyNotices.txt)
add_custom_command(
  OUTPUT ${VORN_ORT_COPIES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/licenses/onnxruntime
  COMMAND ${CMAKE_COMMAND} -E copy ${VORN_ORT_DIR}/lib/libonnxruntime.so
          ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1
  COMMAND ${CMAKE_COMMAND} -E copy ${VORN_ORT_DIR}/LICENSE ${VORN_ORT_DIR}/ThirdPartyNotices.txt
          ${CMAKE_BINARY_DIR}/bin/licenses/onnxruntime/
  DEPENDS ${VORN_ORT_DIR}/lib/libonnxruntime.so ${VORN_ORT_DIR}/LICENSE
          ${VORN_ORT_DIR}/ThirdPartyNotices.txt
  COMMENT "Copying the ONNX Runtime library beside the programs")
add_custom_target(vorn_onnxruntime_library ALL DEPENDS ${VORN_ORT_COPIES})

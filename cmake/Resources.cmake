# Files the program finds beside itself in the build tree: the voice-activity model,
# the model download script, the ONNX Runtime library (the place the loader uses when
# ORT_DYLIB_PATH is unset), sqlite-vec and the window icon.
set(BRISVALE_RESOURCES_DIR "${CMAKE_BINARY_DIR}/resources")
configure_file("${BRISVALE_DEPS_DIR}/models/silero-vad.onnx"
               "${BRISVALE_RESOURCES_DIR}/models/silero-vad.onnx" COPYONLY)
foreach(lib libonnxruntime.so libonnxruntime_providers_shared.so)
  configure_file("${BRISVALE_DEPS_DIR}/onnxruntime/lib/${lib}"
                 "${BRISVALE_RESOURCES_DIR}/onnxruntime/${lib}" COPYONLY)
endforeach()
configure_file("${BRISVALE_DEPS_DIR}/sqlite-vec/vec0.so"
               "${BRISVALE_RESOURCES_DIR}/sqlite-vec/vec0.so" COPYONLY)
set(BRISVALE_ORT_LIBRARY "${BRISVALE_RESOURCES_DIR}/onnxruntime/libonnxruntime.so")
set(BRISVALE_VEC0_LIBRARY "${BRISVALE_RESOURCES_DIR}/sqlite-vec/vec0.so")
set(BRISVALE_ORT_INCLUDE_DIR "${BRISVALE_DEPS_DIR}/onnxruntime/include")
# The script that downloads the models no build ships, and its list of them: in
# the build tree and an install they put the models beside the program.
foreach(file download.sh models.txt)
  configure_file("${CMAKE_SOURCE_DIR}/resources/models/${file}"
                 "${BRISVALE_RESOURCES_DIR}/models/${file}" COPYONLY)
endforeach()
# The windows' default icon.
configure_file("${CMAKE_SOURCE_DIR}/resources/icons/icon.png"
               "${BRISVALE_RESOURCES_DIR}/icons/icon.png" COPYONLY)

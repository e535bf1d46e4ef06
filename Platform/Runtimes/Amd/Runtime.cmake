# The simulated AMD media runtime ("amfrt32.dll").
vc_runtime(vc_amf_runtime amfrt32 ${CMAKE_CURRENT_LIST_DIR}/AmfRuntime.cpp ${CMAKE_CURRENT_LIST_DIR}/AmfObjects.cpp)

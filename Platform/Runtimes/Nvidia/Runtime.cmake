# The simulated NVIDIA runtime: the encode API ("nvEncodeAPI.dll"), the CUDA
# driver ("nvcuda.dll") and the video decoder ("nvcuvid.dll", over the driver).
vc_runtime(vc_nvenc_runtime nvEncodeAPI ${CMAKE_CURRENT_LIST_DIR}/NvEncodeRuntime.cpp)

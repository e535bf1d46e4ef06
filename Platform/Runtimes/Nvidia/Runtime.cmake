# The simulated NVIDIA runtime: the encode API ("nvEncodeAPI.dll"), the CUDA
# driver ("nvcuda.dll") and the video decoder ("nvcuvid.dll", over the driver).
vc_runtime(vc_nvenc_runtime nvEncodeAPI ${CMAKE_CURRENT_LIST_DIR}/NvEncodeRuntime.cpp)
vc_runtime(vc_cuda_runtime nvcuda ${CMAKE_CURRENT_LIST_DIR}/CudaDriverRuntime.cpp)
vc_runtime(vc_cuvid_runtime nvcuvid ${CMAKE_CURRENT_LIST_DIR}/CuvidRuntime.cpp)
target_link_libraries(vc_cuvid_runtime PRIVATE vc_cuda_runtime)

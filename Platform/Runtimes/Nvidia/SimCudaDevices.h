#pragma once
// What the simulated CUDA driver ("nvcuda.dll") tells the simulated video
// decoder ("nvcuvid.dll", linked against it): the adapter behind the calling
// thread's current context. CUDA devices are the machine's NVIDIA adapters
// with their runtime, in DXGI order.

// The machine's adapter index of the current context's device; -1 when the
// thread has no current context.
__attribute__((visibility("default"))) int SimCudaCurrentAdapter();

// Rotation and warp live beside this file.

// Media frames and cut-outs: what other parts of the front end import (see README.md).
export * from './media_frames';
export * from './pixels';
export * from './gif_writer';
export { open_animation, frame_delay, type AnimatedSource, type AnimatedFrame } from './animated_source';

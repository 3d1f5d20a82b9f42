// Words on media: what other parts of the front end import (see README.md for the files).
export * from './template';
export * from './text_layout';
export * from './bubble';
export * from './effects';
export * from './text_block';
export * from './words_layout';
export * from './fonts';
export * from './render_words';
export * from './sticker_template';
export { write_gif_frame } from '../frames/gif_writer';
export { make_surface, encode_surface, fit_width, load_picture, load_video } from '../surfaces';
export { needs_thumbnail, make_thumbnail } from '../thumbnail';

// The tools' one door to the media layer: decoding files into frames, encoding frames back into
// a PNG or GIF, the border flood cut and the GIF frame writer. Every tool imports them from here.
export { decode_media_frames, encode_frames, type MediaFrames } from '../../../media/frames/media_frames';
export { border_flood_cut, fit_box, has_transparency } from '../../../media/frames/pixels';
export { new_gif_encoder, write_gif_frame, write_gif_pixels, finish_gif } from '../../../media/frames/gif_writer';
export { default_template, caption_template, make_text_block, read_template, type MemeTemplate, type TextBlock } from '../../../media/templates/template';
export { context_2d, load_video, make_surface, pixel_context, release_video, seek_video, yield_to_page, type Surface } from '../../../media/surfaces';
export { draw_words_layout, layout_size, layout_words, overlay_frame, words_overlay, type WordsLayout } from '../../../media/templates/words_layout';
export { apply_effects, effect_padding } from '../../../media/templates/effects';
export { scale_effects, sticker_edges, type Effect } from '../../../media/templates/template';
export { encode_surface, load_picture } from '../../../media/surfaces';

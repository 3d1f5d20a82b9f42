// The one door from the Studio document to the template format of the media layer: the
// document's files import text blocks, templates and effects from here (pure, runs in Node).
export {
  make_text_block, read_template, sticker_edges, scale_effects, is_block_style,
  type BlockStyle as TextStyleName, type Effect, type MemeTemplate, type TextBlock, type Caption,
} from '../../media/templates/template';

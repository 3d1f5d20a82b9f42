// The "Save to Quipstack" bookmarklet: run on a web page, it finds the meme on it and opens the
// save link (quipstack://save?url=…&page=…&title=…), which the application handles in the
// background. The script is written over lines for reading and joined into one by removing
// every line break with the white space around it, so each line ends where a token may end.

const SCRIPT = `
(function(){
  var d=document,L=location,u='',t='';
  function m(n){
    var e=d.querySelector('meta[property="'+n+'"],meta[name="'+n+'"]');
    return e?e.getAttribute('content')||'':'';
  }
  var h=L.hostname;
  if(/(^|\\.)(x|twitter)\\.com$/.test(h)&&L.pathname.indexOf('/status/')>=0){u=L.href;}
  else{
    var p=d.querySelector('shreddit-post');
    if(p){
      t=p.getAttribute('post-title')||'';
      var pl=d.querySelector('shreddit-player-2,shreddit-player');
      if(pl){
        try{
          var j=JSON.parse(pl.getAttribute('packaged-media-json')||'');
          var q=j.playbackMp4s.permutations;
          u=q[q.length-1].source.url||'';
        }catch(x){}
      }
      if(!u){
        var c=p.getAttribute('content-href')||'';
        if(c.indexOf('i.redd.it')>=0||/\\.(gif|png|jpe?g|webp|mp4)/i.test(c)){u=c;}
      }
      if(!u){
        var im=d.querySelectorAll('img');
        for(var i=0;i<im.length;i++){
          var g=im[i],s=g.currentSrc||g.src||'';
          if(g.closest('gallery-carousel')||(p.contains(g)&&s.indexOf('redd.it')>=0)){u=s;break;}
        }
      }
    }
    if(!u){u=m('og:video:secure_url')||m('og:video')||m('og:image')||m('twitter:image');}
    if(!u){
      var b=0,a=d.images;
      for(var k=0;k<a.length;k++){
        var r=a[k],z=r.naturalWidth*r.naturalHeight;
        if(r.naturalWidth>150&&z>b){b=z;u=r.currentSrc||r.src;}
      }
    }
  }
  if(!t){t=m('og:title')||d.title;}
  var e=encodeURIComponent;
  L.href='quipstack://save?url='+e(u||L.href)+'&page='+e(L.href)+'&title='+e(t||'');
})();
`;

/** Removes every line break together with the white space around it. */
export function join_lines(script: string): string {
  return script.replace(/\s*\n\s*/g, '');
}

export const BOOKMARKLET = 'javascript:' + join_lines(SCRIPT);

/** The save link the script forms, for code that builds one outside a page. */
export function save_link(url: string, page: string, title: string): string {
  const e = encodeURIComponent;
  return `quipstack://save?url=${e(url)}&page=${e(page)}&title=${e(title)}`;
}

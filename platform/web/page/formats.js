// The page's reader of the further formats (PNG, WebP, HEIC, AVIF, TIFF, GIF), loaded with its
// module (zenvari-formats.js and .wasm) only when a chosen or dropped file is neither JPEG nor BMP. The
// module makes a BMP of the photo's own upright pixels, which the program then opens: it
// fits that BMP to the same frame it would fit the photo to, and Save Full Size reads it again.
'use strict';

(function () {
let module = null;  // the module's instance, once loaded

async function formatsModule() {
  if (!module) {
    module = (async () => {
      await window.zenvariPage.loadScript('zenvari-formats.js');  // page.js's loader
      return window.ZenvariFormats({ print: text => console.log(text), printErr: text => console.error(text) });
    })();
    module.catch(() => { module = null; });  // loaded again at the next file
  }
  return module;
}

// The file's bytes as a BMP, or null with the reason logged when the module cannot read them.
async function toBmp(bytes) {
  const formats = await formatsModule();
  const fs = formats.FS, source = '/photo';
  fs.writeFile(source, bytes);
  try {
    const failure = formats.ccall('zenvariConvertToBmp', 'string', ['string'], [source]);
    if (failure) {
      console.warn('not read as a picture:', failure);
      return null;
    }
    // The module's memory may have grown while it read: its current view of it holds the BMP.
    const start = formats._zenvariConvertedBmp();
    const bmp = formats.HEAPU8.slice(start, start + formats._zenvariConvertedBmpSize());
    formats._zenvariReleaseConvertedBmp();
    return bmp;
  } catch (stopped) {
    module = null;  // a module that has stopped is not used again: the next file loads a new one
    throw stopped;
  } finally {
    try { fs.unlink(source); } catch (absent) { /* never written */ }
  }
}

window.zenvariFormats = { toBmp };
})();

// The page's reader of the further formats (PNG, WebP, HEIC, AVIF, TIFF, GIF), loaded with its
// module (zenvari-formats.js and .wasm) only when a chosen or dropped file is neither JPEG nor BMP. The
// module writes the photo as a BMP of its own upright pixels, which the program then opens: it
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
  const fs = formats.FS, source = '/photo', target = '/photo.bmp';
  fs.writeFile(source, bytes);
  try {
    const failure = formats.ccall('zenvariConvertToBmp', 'string', ['string', 'string'], [source, target]);
    if (failure) {
      console.warn('not read as a picture:', failure);
      return null;
    }
    return fs.readFile(target);
  } catch (stopped) {
    module = null;  // a module that has stopped is not used again: the next file loads a new one
    throw stopped;
  } finally {
    for (const name of [source, target]) try { fs.unlink(name); } catch (absent) { /* never written */ }
  }
}

window.zenvariFormats = { toBmp };
})();

// Page script of the display configuration page: the overlay plane editors,
// the colour sliders and the CRTC z-order editors.

var NUMBER_OF_SPRITE_PLANES = 4;
var SPRITE_PLANE_NAMES = ['Sprite-A', 'Sprite-B', 'Sprite-C', 'Sprite-D'];

// Plane editor fields: element id (the editor number follows), label, class
// and slider range.
var PLANE_FIELDS = [
  ['global_sliderValueOverlayGammaR', 'Gamma red', 'gamma', 0, 8, 1 / 256],
  ['global_sliderValueOverlayGammaG', 'Gamma green', 'gamma', 0, 8, 1 / 256],
  ['global_sliderValueOverlayGammaB', 'Gamma blue', 'gamma', 0, 8, 1 / 256],
  ['global_sliderValueOverlay2', 'Brightness', 'BrightContrast', 0, 255, 1],
  ['global_sliderValueOverlay3', 'Contrast', 'BrightContrast', 0, 255, 1],
  ['global_sliderValueOverlay4', 'Saturation', 'BrightContrast', 0, 255, 1]
];

function formatSliderValue(value, step) {
  return step >= 1 ? String(Math.round(value)) : String(Math.round(value * 1000) / 1000);
}

// The text field a slider drives: the slider's id without its last "_" part.
function sliderField(slider) {
  return document.getElementById(slider.id.substring(0, slider.id.lastIndexOf('_')));
}

function sliderRange(slider) {
  var $s = $(slider);
  if ($s.hasClass('gamma_slider')) return [0, 255 / 32, 1 / 32];
  if ($s.hasClass('brightness_slider')) return [0, 255, 1];
  return [parseFloat($s.attr('data-min')), parseFloat($s.attr('data-max')),
          parseFloat($s.attr('data-step'))];
}

function makeSlider(slider) {
  if ($(slider).hasClass('ui-slider')) return;
  var range = sliderRange(slider);
  $(slider).slider({
    min: range[0], max: range[1], step: range[2], range: 'min',
    slide: function (event, ui) {
      var field = sliderField(this);
      if (field) field.value = formatSliderValue(ui.value, range[2]);
    },
    change: function (event, ui) {
      var field = sliderField(this);
      if (field && event.originalEvent) field.value = formatSliderValue(ui.value, range[2]);
    }
  });
}

// Puts every slider at the value of its field.
function setColorCorrectionSlider() {
  $('.gamma_slider, .brightness_slider, .plane_slider').each(function () {
    makeSlider(this);
    var field = sliderField(this);
    var v = field ? parseFloat(field.value) : NaN;
    if (!isNaN(v)) $(this).slider('value', v);
  });
}

// One editor per plane slot; each starts with one plane and planes can be
// dragged between editors.
function createPlaneConfigs() {
  var root = $('#sprite_plane_settings');
  root.empty();
  for (var n = 1; n <= NUMBER_OF_SPRITE_PLANES; n++) {
    var box = $('<fieldset class="plane_config"></fieldset>');
    box.append($('<legend></legend>').text('Plane settings ' + n));
    var sortable = $('<div class="plane_sortable"></div>').attr('id', 'planeSortable' + n);
    sortable.append($('<div class="plane_draggable"></div>')
                        .attr('id', SPRITE_PLANE_NAMES[n - 1])
                        .text(SPRITE_PLANE_NAMES[n - 1]));
    box.append(sortable);
    for (var i = 0; i < PLANE_FIELDS.length; i++) {
      var f = PLANE_FIELDS[i];
      var row = $('<div class="plane_field"></div>');
      row.append($('<label></label>').attr('for', f[0] + n).text(f[1] + ' '));
      row.append($('<input type="text" readonly size="6">')
                     .attr('id', f[0] + n).addClass(f[2])
                     .val(f[2] == 'gamma' ? '1.0' : '128'));
      row.append($('<div class="plane_slider other_slider"></div>')
                     .attr('id', f[0] + n + '_slider')
                     .attr('data-min', f[3]).attr('data-max', f[4]).attr('data-step', f[5]));
      box.append(row);
    }
    root.append(box);
  }
  $('.plane_sortable').sortable({ connectWith: '.plane_sortable' });
  setColorCorrectionSlider();
}

// Fills the plane editors with the values read from the module.
function setPlaneText() {
  for (var n = 1; n <= NUMBER_OF_SPRITE_PLANES; n++) {
    var values = planeArray[n - 1];
    if (values === undefined) continue;
    for (var i = 0; i < PLANE_FIELDS.length; i++) {
      var field = document.getElementById(PLANE_FIELDS[i][0] + n);
      if (field && values[PLANE_FIELDS[i][0]] !== undefined)
        field.value = String(values[PLANE_FIELDS[i][0]]);
    }
  }
  setColorCorrectionSlider();
}

// The z-order editor of each CRTC: the words of its hidden "ovl_zorder"
// value as a reorderable list that writes the order back.
function createPipeConfigs() {
  $("input[id$='_config_hidden']").each(function () {
    var hidden = this;
    var crtc = hidden.id.substring(0, hidden.id.length - '_config_hidden'.length);
    var editor = document.getElementById(crtc + '_z');
    if (!editor) return;
    var value = hidden.value;
    var sep = value.indexOf(',') >= 0 ? ',' : ' ';
    var words = value.split(/[\s,]+/).filter(function (w) { return w.length > 0; });
    var list = $('<ul class="pipesortable"></ul>');
    for (var i = 0; i < words.length; i++) list.append($('<li></li>').text(words[i]));
    $(editor).empty().append(list);
    list.sortable({
      update: function () {
        var order = [];
        list.children('li').each(function () { order.push($(this).text()); });
        hidden.value = order.join(sep);
      }
    });
  });
}

// Sends the CRTC form of the given name with the values of its editors.
function crtcClick(formName) {
  var form = document.forms[formName];
  if (form) form.submit();
}

// A CRTC panel's heading link opens and closes the panel.
$(function () {
  $('#general_crtcs').on('click', '.openPanel > a, .closedPanel > a', function (event) {
    event.preventDefault();
    $(this).parent().toggleClass('openPanel closedPanel');
  });
});

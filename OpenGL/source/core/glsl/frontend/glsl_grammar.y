/* The GLSL grammar: productions R2 to R455 in order, each with its action.
   The conflicts are resolved by the generator's defaults (shift over
   reduce, the lower production over the higher): the build checks that
   there are exactly 1824 shift/reduce and 153 reduce/reduce conflicts. */
%define api.pure full
%define api.prefix {glslparse_}
%define api.value.type {ParserValue}
%parse-param {GlslParseContext* c}
%lex-param {GlslParseContext* c}

%code top {
#include <cstddef>
#define YYMAXDEPTH 10000
#define YYINITDEPTH 200
#define YYSTACK_USE_ALLOCA 0
#define YYMALLOC GlslParserStackAllocate
#define YYFREE GlslParserStackFree
void* GlslParserStackAllocate(size_t size);
void GlslParserStackFree(void* block);
}

%code requires {
#include "OpenGL/source/core/glsl/frontend/parser_value.h"
struct GlslParseContext;
}

%code {
#include "OpenGL/source/core/glsl/frontend/parser_actions.h"
}

%token T_ATTRIBUTE 258
%token T_CONST 259
%token T_BOOL 260
%token T_FLOAT 261
%token T_INT 262
%token T_UINT 263
%token T_DOUBLE 264
%token T_BREAK 265
%token T_CONTINUE 266
%token T_DO 267
%token T_ELSE 268
%token T_FOR 269
%token T_IF 270
%token T_DISCARD 271
%token T_RETURN 272
%token T_SUBROUTINE 273
%token T_BVEC2 274
%token T_BVEC3 275
%token T_BVEC4 276
%token T_UVEC2 277
%token T_UVEC3 278
%token T_UVEC4 279
%token T_IVEC2 280
%token T_IVEC3 281
%token T_IVEC4 282
%token T_VEC2 283
%token T_VEC3 284
%token T_VEC4 285
%token T_DVEC2 286
%token T_DVEC3 287
%token T_DVEC4 288
%token T_MAT2 289
%token T_MAT3 290
%token T_MAT4 291
%token T_IN 292
%token T_OUT 293
%token T_INOUT 294
%token T_UNIFORM 295
%token T_VARYING 296
%token T_VARYING_OUT 297
%token T_MAT2X2 298
%token T_MAT3X3 299
%token T_MAT4X4 300
%token T_MAT2X3 301
%token T_MAT2X4 302
%token T_MAT3X4 303
%token T_MAT3X2 304
%token T_MAT4X2 305
%token T_MAT4X3 306
%token T_DMAT2 307
%token T_DMAT3 308
%token T_DMAT4 309
%token T_DMAT2X2 310
%token T_DMAT3X3 311
%token T_DMAT4X4 312
%token T_DMAT2X3 313
%token T_DMAT2X4 314
%token T_DMAT3X4 315
%token T_DMAT3X2 316
%token T_DMAT4X2 317
%token T_DMAT4X3 318
%token T_STRUCT 319
%token T_VOID 320
%token T_WHILE 321
%token T_SAMPLER1D 322
%token T_SAMPLER2D 323
%token T_SAMPLER3D 324
%token T_SAMPLERCUBE 325
%token T_SAMPLER1DSHADOW 326
%token T_SAMPLER2DSHADOW 327
%token T_SAMPLERCUBESHADOW 328
%token T_SAMPLER1DARRAY 329
%token T_SAMPLER2DARRAY 330
%token T_SAMPLER1DARRAYSHADOW 331
%token T_SAMPLER2DARRAYSHADOW 332
%token T_ISAMPLER1D 333
%token T_ISAMPLER2D 334
%token T_ISAMPLER3D 335
%token T_ISAMPLERCUBE 336
%token T_ISAMPLER1DARRAY 337
%token T_ISAMPLER2DARRAY 338
%token T_USAMPLER1D 339
%token T_USAMPLER2D 340
%token T_USAMPLER3D 341
%token T_USAMPLERCUBE 342
%token T_USAMPLER1DARRAY 343
%token T_USAMPLER2DARRAY 344
%token T_SAMPLERCUBEARRAY 345
%token T_SAMPLERCUBEARRAYSHADOW 346
%token T_ISAMPLERCUBEARRAY 347
%token T_USAMPLERCUBEARRAY 348
%token T_SAMPLER2DMS 349
%token T_SAMPLER2DMSARRAY 350
%token T_ISAMPLER2DMS 351
%token T_ISAMPLER2DMSARRAY 352
%token T_USAMPLER2DMS 353
%token T_USAMPLER2DMSARRAY 354
%token T_SAMPLERBUFFER 355
%token T_USAMPLERBUFFER 356
%token T_ISAMPLERBUFFER 357
%token T_SAMPLER2DRECT 358
%token T_SAMPLER2DRECTSHADOW 359
%token T_ISAMPLER2DRECT 360
%token T_USAMPLER2DRECT 361
%token T_SAMPLEREXTERNALOES 362
%token T_IDENTIFIER 363
%token T_TYPE_NAME 364
%token T_FLOAT_CONSTANT 365
%token T_INT_CONSTANT 366
%token T_UINT_CONSTANT 367
%token T_BOOL_CONSTANT 368
%token T_DOUBLE_CONSTANT 369
%token T_COHERENT 370
%token T_VOLATILE 371
%token T_RESTRICT 372
%token T_READONLY 373
%token T_WRITEONLY 374
%token T_IMAGE1D 375
%token T_IIMAGE1D 376
%token T_UIMAGE1D 377
%token T_IMAGE2D 378
%token T_IIMAGE2D 379
%token T_UIMAGE2D 380
%token T_IMAGE3D 381
%token T_IIMAGE3D 382
%token T_UIMAGE3D 383
%token T_IMAGE2DRECT 384
%token T_IIMAGE2DRECT 385
%token T_UIMAGE2DRECT 386
%token T_IMAGECUBE 387
%token T_IIMAGECUBE 388
%token T_UIMAGECUBE 389
%token T_IMAGEBUFFER 390
%token T_IIMAGEBUFFER 391
%token T_UIMAGEBUFFER 392
%token T_IMAGE1DARRAY 393
%token T_IIMAGE1DARRAY 394
%token T_UIMAGE1DARRAY 395
%token T_IMAGE2DARRAY 396
%token T_IIMAGE2DARRAY 397
%token T_UIMAGE2DARRAY 398
%token T_IMAGECUBEARRAY 399
%token T_IIMAGECUBEARRAY 400
%token T_UIMAGECUBEARRAY 401
%token T_IMAGE2DMS 402
%token T_IIMAGE2DMS 403
%token T_UIMAGE2DMS 404
%token T_IMAGE2DMSARRAY 405
%token T_IIMAGE2DMSARRAY 406
%token T_UIMAGE2DMSARRAY 407
%token T_RGBA32F 408
%token T_RGBA16F 409
%token T_RG32F 410
%token T_RG16F 411
%token T_R11F_G11F_B10F 412
%token T_R32F 413
%token T_R16F 414
%token T_RGBA16 415
%token T_RGB10_A2 416
%token T_RGBA8 417
%token T_RG16 418
%token T_RG8 419
%token T_R16 420
%token T_R8 421
%token T_RGBA16_SNORM 422
%token T_RGBA8_SNORM 423
%token T_RG16_SNORM 424
%token T_RG8_SNORM 425
%token T_R16_SNORM 426
%token T_R8_SNORM 427
%token T_RGBA32I 428
%token T_RGBA16I 429
%token T_RGBA8I 430
%token T_RG32I 431
%token T_RG16I 432
%token T_RG8I 433
%token T_R32I 434
%token T_R16I 435
%token T_R8I 436
%token T_RGBA32UI 437
%token T_RGBA16UI 438
%token T_RGB10_A2UI 439
%token T_RGBA8UI 440
%token T_RG32UI 441
%token T_RG16UI 442
%token T_RG8UI 443
%token T_R32UI 444
%token T_R16UI 445
%token T_R8UI 446
%token T_FIELD_SELECTION 447
%token T_LEFT_SHIFT 448
%token T_RIGHT_SHIFT 449
%token T_INCREMENT 450
%token T_DECREMENT 451
%token T_LESS_EQUAL 452
%token T_GREATER_EQUAL 453
%token T_EQUAL 454
%token T_NOT_EQUAL 455
%token T_LOGICAL_AND 456
%token T_LOGICAL_OR 457
%token T_LOGICAL_XOR 458
%token T_MUL_ASSIGN 459
%token T_DIV_ASSIGN 460
%token T_PLUS_ASSIGN 461
%token T_MOD_ASSIGN 462
%token T_LEFT_SHIFT_ASSIGN 463
%token T_RIGHT_SHIFT_ASSIGN 464
%token T_AND_ASSIGN 465
%token T_XOR_ASSIGN 466
%token T_OR_ASSIGN 467
%token T_MINUS_ASSIGN 468
%token T_LEFT_PAREN 469
%token T_RIGHT_PAREN 470
%token T_LEFT_BRACKET 471
%token T_RIGHT_BRACKET 472
%token T_LEFT_BRACE 473
%token T_RIGHT_BRACE 474
%token T_DOT 475
%token T_COMMA 476
%token T_COLON 477
%token T_ASSIGN 478
%token T_SEMICOLON 479
%token T_NOT 480
%token T_MINUS 481
%token T_COMPLEMENT 482
%token T_PLUS 483
%token T_STAR 484
%token T_SLASH 485
%token T_PERCENT 486
%token T_LESS 487
%token T_GREATER 488
%token T_BIT_OR 489
%token T_BIT_XOR 490
%token T_BIT_AND 491
%token T_QUESTION 492
%token T_CENTROID 493
%token T_INVARIANT 494
%token T_SWITCH 495
%token T_CASE 496
%token T_DEFAULT 497
%token T_PRECISION 498
%token T_HIGHP 499
%token T_MEDIUMP 500
%token T_LOWP 501
%token T_FLAT 502
%token T_SMOOTH 503
%token T_NOPERSPECTIVE 504
%token T_LAYOUT 505
%token T_STD140 506
%token T_LAYOUT_SHARED 507
%token T_PACKED 508
%token T_COLUMN_MAJOR 509
%token T_ROW_MAJOR 510
%token T_POINTS 511
%token T_LINES 512
%token T_LINES_ADJACENCY 513
%token T_TRIANGLES 514
%token T_TRIANGLES_ADJACENCY 515
%token T_LINE_STRIP 516
%token T_TRIANGLE_STRIP 517
%token T_MAX_VERTICES 518
%token T_STREAM 519
%token T_INVOCATIONS 520
%token T_ORIGIN_UPPER_LEFT 521
%token T_PIXEL_CENTER_INTEGER 522
%token T_LOCATION 523
%token T_INDEX 524
%token T_PATCH 525
%token T_QUADS 526
%token T_ISOLINES 527
%token T_EQUAL_SPACING 528
%token T_FRACTIONAL_EVEN_SPACING 529
%token T_FRACTIONAL_ODD_SPACING 530
%token T_CW 531
%token T_CCW 532
%token T_POINT_MODE 533
%token T_VERTICES 534
%token T_DEPTH_ANY 535
%token T_DEPTH_UNCHANGED 536
%token T_DEPTH_GREATER 537
%token T_DEPTH_LESS 538
%token T_PRECISE 539
%token T_SAMPLE 540
%token T_EARLY_FRAGMENT_TESTS 541
%token T_BINDING 542
%token T_OFFSET 543
%token T_ATOMIC_UINT 544
%token T_BUFFER 545
%token T_SHARED 546
%token T_STD430 547
%token T_LOCAL_SIZE_X 548
%token T_LOCAL_SIZE_Y 549
%token T_LOCAL_SIZE_Z 550

%start translation_unit

%%

variable_identifier
    : T_IDENTIFIER  /* R2 */
        { ActVariableIdentifier(c, &$$, &$1); }
    ;

primary_expression
    : variable_identifier  /* R3 */
        { $$.node = $1.node; }
    | T_INT_CONSTANT  /* R4 */
        { ActLiteral(c, &$$, &$1, kBasicInt); }
    | T_UINT_CONSTANT  /* R5 */
        { ActLiteral(c, &$$, &$1, kBasicUint); }
    | T_FLOAT_CONSTANT  /* R6 */
        { ActLiteral(c, &$$, &$1, kBasicFloat); }
    | T_BOOL_CONSTANT  /* R7 */
        { ActLiteral(c, &$$, &$1, kBasicBool); }
    | T_DOUBLE_CONSTANT  /* R8 */
        { ActLiteral(c, &$$, &$1, kBasicDouble); }
    | T_LEFT_PAREN expression T_RIGHT_PAREN  /* R9 */
        { $$ = $2; $$.line = $1.line; }
    ;

postfix_expression
    : primary_expression  /* R10 */
        { $$.node = FixMatrixLayout(c->treeBuilder, $1.node); }
    | postfix_expression T_LEFT_BRACKET integer_expression T_RIGHT_BRACKET  /* R11 */
        { ActIndex(c, &$$, &$1, &$2, &$3); }
    | function_call  /* R12 */
        { $$.node = $1.node; }
    | postfix_expression T_DOT T_FIELD_SELECTION  /* R13 */
        { ActFieldSelection(c, &$$, &$1, &$2, &$3); }
    | postfix_expression T_INCREMENT  /* R14 */
        { ActIncDec(c, &$$, &$1, $2.line, EOpPostIncrement, "++"); }
    | postfix_expression T_DECREMENT  /* R15 */
        { ActIncDec(c, &$$, &$1, $2.line, EOpPostDecrement, "--"); }
    ;

integer_expression
    : expression  /* R16 */
        { ActIntegerExpression(c, &$1); $$.node = $1.node; }
    ;

function_call
    : function_call_or_method  /* R17 */
        { ActFunctionCall(c, &$$, &$1); }
    ;

function_call_or_method
    : function_call_generic  /* R18 */
        { if ($$.function != nullptr) $$.function->BuildMangledName(); }
    ;

function_call_generic
    : function_call_header_with_parameters T_RIGHT_PAREN  /* R19 */
        { $$.line = $2.line; }
    | function_call_header_no_parameters T_RIGHT_PAREN  /* R20 */
        { $$.line = $2.line; }
    ;

function_call_header_no_parameters
    : function_call_header T_VOID  /* R21 */
    | function_call_header  /* R22 */
    ;

function_call_header_with_parameters
    : function_call_header assignment_expression  /* R23 */
        { ActFirstArgument(c, &$$, &$1, &$2); }
    | function_call_header_with_parameters T_COMMA assignment_expression  /* R24 */
        { ActNextArgument(c, &$$, &$1, &$2, &$3); }
    ;

function_call_header
    : function_identifier T_LEFT_PAREN  /* R25 */
        { $$.node = nullptr; }
    ;

function_identifier
    : fully_specified_type  /* R26 */
        { ActConstructorIdentifier(c, &$$, &$1); }
    | postfix_expression  /* R27 */
        { ActCalleeIdentifier(c, &$$, &$1); }
    ;

unary_expression
    : postfix_expression  /* R28 */
        { $$.node = $1.node; }
    | T_INCREMENT unary_expression  /* R29 */
        { ActIncDec(c, &$$, &$2, $1.line, EOpPreIncrement, "++"); $$.line = $1.line; }
    | T_DECREMENT unary_expression  /* R30 */
        { ActIncDec(c, &$$, &$2, $1.line, EOpPreDecrement, "--"); $$.line = $1.line; }
    | unary_operator unary_expression  /* R31 */
        { ActUnary(c, &$$, &$1, &$2); }
    ;

unary_operator
    : T_PLUS  /* R32 */
        { $$.op = EOpNull; }
    | T_MINUS  /* R33 */
        { $$.op = EOpNegative; }
    | T_NOT  /* R34 */
        { $$.op = EOpLogicalNot; }
    | T_COMPLEMENT  /* R35 */
        { $$.op = EOpBitwiseNot; }
    ;

multiplicative_expression
    : unary_expression  /* R36 */
        { $$.node = $1.node; }
    | multiplicative_expression T_STAR unary_expression  /* R37 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpMul, "*"); }
    | multiplicative_expression T_SLASH unary_expression  /* R38 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpDiv, "/"); }
    | multiplicative_expression T_PERCENT unary_expression  /* R39 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpIntMod, "%"); }
    ;

additive_expression
    : multiplicative_expression  /* R40 */
        { $$.node = $1.node; }
    | additive_expression T_PLUS multiplicative_expression  /* R41 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpAdd, "+"); }
    | additive_expression T_MINUS multiplicative_expression  /* R42 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpSub, "-"); }
    ;

shift_expression
    : additive_expression  /* R43 */
        { $$.node = $1.node; }
    | shift_expression T_LEFT_SHIFT additive_expression  /* R44 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLeftShift, "<<"); }
    | shift_expression T_RIGHT_SHIFT additive_expression  /* R45 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpRightShift, ">>"); }
    ;

relational_expression
    : shift_expression  /* R46 */
        { $$.node = $1.node; }
    | relational_expression T_LESS shift_expression  /* R47 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLessThan, "<"); }
    | relational_expression T_GREATER shift_expression  /* R48 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpGreaterThan, ">"); }
    | relational_expression T_LESS_EQUAL shift_expression  /* R49 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLessThanEqual, "<="); }
    | relational_expression T_GREATER_EQUAL shift_expression  /* R50 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpGreaterThanEqual, ">="); }
    ;

equality_expression
    : relational_expression  /* R51 */
        { $$.node = $1.node; }
    | equality_expression T_EQUAL relational_expression  /* R52 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpEqual, "=="); }
    | equality_expression T_NOT_EQUAL relational_expression  /* R53 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpNotEqual, "!="); }
    ;

and_expression
    : equality_expression  /* R54 */
        { $$.node = $1.node; }
    | and_expression T_BIT_AND equality_expression  /* R55 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpBitwiseAnd, "&"); }
    ;

exclusive_or_expression
    : and_expression  /* R56 */
        { $$.node = $1.node; }
    | exclusive_or_expression T_BIT_XOR and_expression  /* R57 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpBitwiseXor, "^"); }
    ;

inclusive_or_expression
    : exclusive_or_expression  /* R58 */
        { $$.node = $1.node; }
    | inclusive_or_expression T_BIT_OR exclusive_or_expression  /* R59 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpBitwiseOr, "|"); }
    ;

logical_and_expression
    : inclusive_or_expression  /* R60 */
        { $$.node = $1.node; }
    | logical_and_expression T_LOGICAL_AND inclusive_or_expression  /* R61 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLogicalAnd, "&&"); }
    ;

logical_xor_expression
    : logical_and_expression  /* R62 */
        { $$.node = $1.node; }
    | logical_xor_expression T_LOGICAL_XOR logical_and_expression  /* R63 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLogicalXor, "^^"); }
    ;

logical_or_expression
    : logical_xor_expression  /* R64 */
        { $$.node = $1.node; }
    | logical_or_expression T_LOGICAL_OR logical_xor_expression  /* R65 */
        { ActBinary(c, &$$, &$1, &$2, &$3, EOpLogicalOr, "||"); }
    ;

conditional_expression
    : logical_or_expression  /* R66 */
        { $$.node = $1.node; }
    | logical_or_expression T_QUESTION expression T_COLON assignment_expression  /* R67 */
        { ActConditional(c, &$$, &$1, &$2, &$3, &$5); }
    ;

assignment_expression
    : conditional_expression  /* R68 */
        { $$.node = $1.node; }
    | unary_expression assignment_operator assignment_expression  /* R69 */
        { ActAssign(c, &$$, &$1, &$2, &$3); }
    ;

assignment_operator
    : T_ASSIGN  /* R70 */
        { $$.op = EOpAssign; $$.line = $1.line; }
    | T_MUL_ASSIGN  /* R71 */
        { $$.op = EOpMulAssign; $$.line = $1.line; }
    | T_DIV_ASSIGN  /* R72 */
        { $$.op = EOpDivAssign; $$.line = $1.line; }
    | T_MOD_ASSIGN  /* R73 */
        { $$.op = EOpModAssign; $$.line = $1.line; }
    | T_PLUS_ASSIGN  /* R74 */
        { $$.op = EOpAddAssign; $$.line = $1.line; }
    | T_MINUS_ASSIGN  /* R75 */
        { $$.op = EOpSubAssign; $$.line = $1.line; }
    | T_LEFT_SHIFT_ASSIGN  /* R76 */
        { $$.op = EOpLeftShiftAssign; $$.line = $1.line; }
    | T_RIGHT_SHIFT_ASSIGN  /* R77 */
        { $$.op = EOpRightShiftAssign; $$.line = $1.line; }
    | T_AND_ASSIGN  /* R78 */
        { $$.op = EOpAndAssign; $$.line = $1.line; }
    | T_XOR_ASSIGN  /* R79 */
        { $$.op = EOpXorAssign; $$.line = $1.line; }
    | T_OR_ASSIGN  /* R80 */
        { $$.op = EOpOrAssign; $$.line = $1.line; }
    ;

expression
    : assignment_expression  /* R81 */
        { $$.node = $1.node; }
    | expression T_COMMA assignment_expression  /* R82 */
        { ActComma(c, &$$, &$1, &$2, &$3); }
    ;

constant_expression
    : conditional_expression  /* R83 */
        { $$.node = $1.node; }
    ;

declaration
    : function_prototype T_SEMICOLON  /* R84 */
        { ActPrototypeDeclaration(c, &$$, &$1); }
    | init_declarator_list T_SEMICOLON  /* R85 */
        { $$.node = $1.node; }
    | invariant_declaration_list T_SEMICOLON  /* R86 */
        { $$.node = $1.node; ActInvariantDeclaration(c, &$$, &$2); }
    | precise_declaration_list T_SEMICOLON  /* R87 */
        { $$.node = $1.node; }
    | precision_declaration T_SEMICOLON  /* R88 */
        { $$.node = nullptr; }
    | qualifier_declaration  /* R89 */
        { $$.node = nullptr; }
    ;

invariant_declaration_list
    : invariant_declaration_head  /* R90 */
    | invariant_declaration_list T_COMMA invariant_identifier  /* R91 */
        { ActInvariantIdentifier(c, &$$, &$3); $$.node = nullptr; }
    ;

invariant_declaration_head
    : T_INVARIANT invariant_identifier  /* R92 */
        { ActInvariantIdentifier(c, &$$, &$2); }
    ;

invariant_identifier
    : T_IDENTIFIER  /* R93 */
    ;

precise_declaration_list
    : T_PRECISE precise_identifier  /* R94 */
        { ActPrecise(c, &$$, &$1, &$2); }
    | precise_declaration_list T_COMMA precise_identifier  /* R95 */
        { $$.node = nullptr; }
    ;

precise_identifier
    : T_IDENTIFIER  /* R96 */
        { ActPreciseIdentifier(c, &$1); }
    ;

function_prototype
    : function_declarator T_RIGHT_PAREN  /* R97 */
        { ActPrototype(c, &$$, &$1, &$2); }
    ;

function_declarator
    : function_header  /* R98 */
    | function_header_with_parameters  /* R99 */
    ;

function_header_with_parameters
    : function_header parameter_declaration  /* R100 */
        { ActAddParameter(c, &$$, &$2, $2.line, true); }
    | function_header_with_parameters T_COMMA parameter_declaration  /* R101 */
        { ActAddParameter(c, &$$, &$3, $2.line, false); }
    ;

function_header
    : fully_specified_type T_IDENTIFIER T_LEFT_PAREN  /* R102 */
        { ActFunctionHeader(c, &$$, &$1, &$2); }
    | T_SUBROUTINE T_LEFT_PAREN subroutine_type_list T_RIGHT_PAREN fully_specified_type T_IDENTIFIER T_LEFT_PAREN  /* R103 */
        { ActSubroutineDefinitionHeader(c, &$$, &$3, &$5, &$6); }
    | T_SUBROUTINE fully_specified_type T_IDENTIFIER T_LEFT_PAREN  /* R104 */
        { ActSubroutineTypeHeader(c, &$$, &$2, &$3); }
    ;

subroutine_type_list
    : T_TYPE_NAME  /* R105 */
        { ActSubroutineTypeList(c, &$$, nullptr, &$1); }
    | subroutine_type_list T_COMMA T_TYPE_NAME  /* R106 */
        { ActSubroutineTypeList(c, &$$, &$1, &$3); }
    ;

parameter_declaration
    : fully_specified_type T_IDENTIFIER array_specifier  /* R107 */
        { ActParameter(c, &$$, &$1, &$2, &$3); }
    | fully_specified_type T_IDENTIFIER  /* R108 */
        { ActParameter(c, &$$, &$1, &$2, nullptr); }
    | fully_specified_type  /* R109 */
        { ActParameter(c, &$$, &$1, nullptr, nullptr); }
    ;

init_declarator_list
    : single_declaration  /* R110 */
        { ActSingleAsList(c, &$$, &$1); }
    | init_declarator_list T_COMMA T_IDENTIFIER  /* R111 */
        { ActListDeclarator(c, &$$, &$1, &$3, nullptr, nullptr, 0); }
    | init_declarator_list T_COMMA T_IDENTIFIER array_specifier  /* R112 */
        { ActListDeclarator(c, &$$, &$1, &$3, &$4, nullptr, 0); }
    | init_declarator_list T_COMMA T_IDENTIFIER array_specifier T_ASSIGN initializer  /* R113 */
        { ActListDeclarator(c, &$$, &$1, &$3, &$4, &$6, $5.line); }
    | init_declarator_list T_COMMA T_IDENTIFIER T_ASSIGN initializer  /* R114 */
        { ActListDeclarator(c, &$$, &$1, &$3, nullptr, &$5, $4.line); }
    ;

single_declaration
    : fully_specified_type  /* R115 */
        { ActTypeOnlyDeclaration(c, &$$, &$1); }
    | fully_specified_type T_IDENTIFIER  /* R116 */
        { ActDeclarator(c, &$$, &$1, &$2, nullptr, nullptr, 0); }
    | fully_specified_type T_IDENTIFIER array_specifier  /* R117 */
        { ActDeclarator(c, &$$, &$1, &$2, &$3, nullptr, 0); }
    | fully_specified_type T_IDENTIFIER array_specifier T_ASSIGN initializer  /* R118 */
        { ActDeclarator(c, &$$, &$1, &$2, &$3, &$5, $4.line); }
    | fully_specified_type T_IDENTIFIER T_ASSIGN initializer  /* R119 */
        { ActDeclarator(c, &$$, &$1, &$2, nullptr, &$4, $3.line); }
    ;

fully_specified_type
    : type_qualifier_list type_specifier  /* R120 */
        { ActFullySpecifiedType(c, &$$, &$1, &$2); }
    ;

invariant_qualifier
    : T_INVARIANT  /* R121 */
        { QualifierStart(&$$); $$.qualifier->isInvariant = 1; }
    ;

precise_qualifier
    : T_PRECISE  /* R122 */
        { QualifierStart(&$$); $$.qualifier->isPrecise = 1; c->usesPrecise = true; }
    ;

interpolation_qualifier
    : T_SMOOTH  /* R123 */
        { QualifierStart(&$$); $$.qualifier->interpolation = 1; }
    | T_FLAT  /* R124 */
        { QualifierStart(&$$); $$.qualifier->interpolation = 2; }
    | T_NOPERSPECTIVE  /* R125 */
        { QualifierStart(&$$); $$.qualifier->interpolation = 3; }
    ;

type_qualifier_list
    : %empty  /* R126 */
        { QualifierStart(&$$); $$.line = -1; }
    | single_type_qualifier  /* R127 */
        { $$ = $1; }
    | type_qualifier_list single_type_qualifier  /* R128 */
        { ActMergeQualifiers(c, &$$, &$1, &$2); }
    ;

single_type_qualifier
    : invariant_qualifier  /* R129 */
    | interpolation_qualifier  /* R130 */
    | varying_storage_qualifier  /* R131 */
    | precise_qualifier  /* R132 */
    | storage_qualifier  /* R133 */
    | memory_qualifier  /* R134 */
    | precision_qualifier  /* R135 */
    | layout_qualifier  /* R136 */
    ;

storage_qualifier
    : T_CONST  /* R137 */
        { QualifierStart(&$$); $$.qualifier->storage = 1; }
    | T_ATTRIBUTE  /* R138 */
        { QualifierStart(&$$); $$.qualifier->storage = 3; ActStorageQualifierChecks(c, &$1, "attribute", 0, true, true); }
    | T_SUBROUTINE T_UNIFORM  /* R139 */
        { QualifierStart(&$$); $$.qualifier->storage = 6; $$.qualifier->isSubroutine = 1; ActStorageQualifierChecks(c, &$1, "subroutine uniform", -1, false, true); }
    | T_UNIFORM  /* R140 */
        { QualifierStart(&$$); $$.qualifier->storage = 6; ActStorageQualifierChecks(c, &$1, "uniform", -1, false, true); }
    | T_BUFFER  /* R141 */
        { QualifierStart(&$$); $$.qualifier->storage = 7; ActStorageQualifierChecks(c, &$1, "buffer", -1, false, true); }
    | T_SHARED  /* R142 */
        { QualifierStart(&$$); $$.qualifier->storage = 8; ActStorageQualifierChecks(c, &$1, "shared", 5, false, true); }
    ;

varying_storage_qualifier
    : T_IN  /* R143 */
        { QualifierStart(&$$); $$.qualifier->storage = 3; }
    | T_OUT  /* R144 */
        { QualifierStart(&$$); $$.qualifier->storage = 4; }
    | T_INOUT  /* R145 */
        { QualifierStart(&$$); $$.qualifier->storage = 5; }
    | T_VARYING  /* R146 */
        { QualifierStart(&$$); $$.qualifier->storage = c->language == 0 ? 4 : 3; ActStorageQualifierChecks(c, &$1, "varying", -1, true, true); }
    | T_VARYING_OUT  /* R147 */
        { QualifierStart(&$$); $$.qualifier->storage = 4; ActStorageQualifierChecks(c, &$1, "varying out", 4, false, false); }
    | T_CENTROID T_VARYING  /* R148 */
        { QualifierStart(&$$); $$.qualifier->storage = c->language == 0 ? 4 : 3; $$.qualifier->auxiliary = 1; ActStorageQualifierChecks(c, &$1, "varying", -1, true, true); }
    | T_CENTROID  /* R149 */
        { QualifierStart(&$$); $$.qualifier->auxiliary = 1; }
    | T_PATCH  /* R150 */
        { QualifierStart(&$$); $$.qualifier->auxiliary = 3; }
    | T_SAMPLE  /* R151 */
        { QualifierStart(&$$); $$.qualifier->auxiliary = 2; }
    ;

layout_qualifier_id
    : image_format_qualifier  /* R152 */
    | T_STD140  /* R153 */
        { QualifierStart(&$$); $$.qualifier->blockLayout = 2; }
    | T_LAYOUT_SHARED  /* R154 */
        { QualifierStart(&$$); $$.qualifier->blockLayout = 1; }
    | T_PACKED  /* R155 */
        { QualifierStart(&$$); $$.qualifier->blockLayout = 4; }
    | T_ROW_MAJOR  /* R156 */
        { QualifierStart(&$$); $$.qualifier->matrixLayout = 5; }
    | T_COLUMN_MAJOR  /* R157 */
        { QualifierStart(&$$); $$.qualifier->matrixLayout = 6; }
    | T_ORIGIN_UPPER_LEFT  /* R158 */
        { QualifierStart(&$$); ActFragCoordConvention(c, &$1, true); }
    | T_PIXEL_CENTER_INTEGER  /* R159 */
        { QualifierStart(&$$); ActFragCoordConvention(c, &$1, false); }
    | T_POINTS  /* R160 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (points)"); $$.qualifier->primitiveType = 0; }
    | T_LINES  /* R161 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (lines)"); $$.qualifier->primitiveType = 1; }
    | T_LINES_ADJACENCY  /* R162 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (lines_adjacency)"); $$.qualifier->primitiveType = 10; }
    | T_TRIANGLES_ADJACENCY  /* R163 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (triangles adjacency)"); $$.qualifier->primitiveType = 12; }
    | T_LINE_STRIP  /* R164 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (line_strip)"); $$.qualifier->primitiveType = 3; }
    | T_TRIANGLE_STRIP  /* R165 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (triangle_strip)"); $$.qualifier->primitiveType = 5; }
    | T_MAX_VERTICES T_ASSIGN T_INT_CONSTANT  /* R166 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (max_vertices)"); ActLayoutNumber(c, &$$, "gsPendingMaxVertices", &$3); }
    | T_STREAM T_ASSIGN T_INT_CONSTANT  /* R167 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (stream)"); ActLayoutNumber(c, &$$, "layoutStream", &$3); }
    | T_INVOCATIONS T_ASSIGN T_INT_CONSTANT  /* R168 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutGeometry, "layout (invocations)"); ActLayoutNumber(c, &$$, "gsPendingInvocations", &$3); }
    | T_TRIANGLES  /* R169 */
        { QualifierStart(&$$); ActLayoutTriangles(c, &$$, &$1); }
    | T_QUADS  /* R170 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "quads")) $$.qualifier->primitiveMode = 1; }
    | T_ISOLINES  /* R171 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "isolines")) $$.qualifier->primitiveMode = 2; }
    | T_EQUAL_SPACING  /* R172 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "equal_spacing")) $$.qualifier->vertexSpacing = 0; }
    | T_FRACTIONAL_EVEN_SPACING  /* R173 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "frac_even_spacing")) $$.qualifier->vertexSpacing = 1; }
    | T_FRACTIONAL_ODD_SPACING  /* R174 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "frac_odd_spacing")) $$.qualifier->vertexSpacing = 2; }
    | T_CW  /* R175 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "cw")) $$.qualifier->vertexOrder = 0; }
    | T_CCW  /* R176 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "ccw")) $$.qualifier->vertexOrder = 1; }
    | T_POINT_MODE  /* R177 */
        { QualifierStart(&$$); if (ActLayoutStage(c, &$1, kLayoutTessEvaluation, "point_mode")) $$.qualifier->pointMode = 1; }
    | T_VERTICES T_ASSIGN T_INT_CONSTANT  /* R178 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutTessControl, "layout (vertices) out"); ActLayoutNumber(c, &$$, "tcsPendingVertices", &$3); }
    | T_DEPTH_ANY  /* R179 */
        { QualifierStart(&$$); ActLayoutDepth(c, &$$, &$1, 10, "layout (depth_any) out float gl_FragDepth"); }
    | T_DEPTH_UNCHANGED  /* R180 */
        { QualifierStart(&$$); ActLayoutDepth(c, &$$, &$1, 7, "layout (depth_unchanged) out float gl_FragDepth"); }
    | T_DEPTH_GREATER  /* R181 */
        { QualifierStart(&$$); ActLayoutDepth(c, &$$, &$1, 8, "layout (depth_greater) out float gl_FragDepth"); }
    | T_DEPTH_LESS  /* R182 */
        { QualifierStart(&$$); ActLayoutDepth(c, &$$, &$1, 9, "layout (depth_less) out float gl_FragDepth"); }
    | T_BINDING T_ASSIGN T_INT_CONSTANT  /* R183 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutBinding", &$3); }
    | T_OFFSET T_ASSIGN T_INT_CONSTANT  /* R184 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutOffset", &$3); }
    | T_LOCAL_SIZE_X T_ASSIGN T_INT_CONSTANT  /* R185 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutCompute, "layout (local_size_x)"); ActLayoutNumber(c, &$$, "cs0", &$3); }
    | T_LOCAL_SIZE_Y T_ASSIGN T_INT_CONSTANT  /* R186 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutCompute, "layout (local_size_y)"); ActLayoutNumber(c, &$$, "cs1", &$3); }
    | T_LOCAL_SIZE_Z T_ASSIGN T_INT_CONSTANT  /* R187 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutCompute, "layout (local_size_z)"); ActLayoutNumber(c, &$$, "cs2", &$3); }
    | T_STD430  /* R188 */
        { QualifierStart(&$$); $$.qualifier->blockLayout = 3; }
    | T_LOCATION T_ASSIGN T_INT_CONSTANT  /* R189 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutLocation", &$3); }
    | T_LOCATION T_ASSIGN T_UINT_CONSTANT  /* R190 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutLocation", &$3); }
    | T_INDEX T_ASSIGN T_INT_CONSTANT  /* R191 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutIndex", &$3); }
    | T_INDEX T_ASSIGN T_UINT_CONSTANT  /* R192 */
        { QualifierStart(&$$); ActLayoutNumber(c, &$$, "layoutIndex", &$3); }
    | T_EARLY_FRAGMENT_TESTS  /* R193 */
        { QualifierStart(&$$); ActLayoutStage(c, &$1, kLayoutFragment, "layout (early_fragment_tests) in;"); c->earlyFragmentTests = true; }
    ;

layout_qualifier_id_list
    : layout_qualifier_id  /* R194 */
        { $$ = $1; }
    | layout_qualifier_id_list T_COMMA layout_qualifier_id  /* R195 */
        { ActMergeLayoutQualifiers(c, &$$, &$1, &$3); }
    ;

layout_qualifier
    : T_LAYOUT T_LEFT_PAREN layout_qualifier_id_list T_RIGHT_PAREN  /* R196 */
        { $$ = $3; $$.line = $1.line; }
    ;

qualifier_declaration
    : type_qualifier_list T_SEMICOLON  /* R197 */
        { if ($1.qualifier != nullptr) c->ApplyLayoutDeclaration($1.qualifier); $$.node = nullptr; }
    ;

type_specifier
    : type_specifier_nonarray  /* R198 */
        { $$ = $1; }
    | type_specifier_nonarray array_specifier  /* R199 */
        { ActTypeWithArray(c, &$$, &$1, &$2); }
    ;

array_specifier
    : T_LEFT_BRACKET T_RIGHT_BRACKET  /* R200 */
        { ActArraySize(c, &$$, nullptr, nullptr); }
    | T_LEFT_BRACKET constant_expression T_RIGHT_BRACKET  /* R201 */
        { ActArraySize(c, &$$, nullptr, &$2); }
    | array_specifier T_LEFT_BRACKET T_RIGHT_BRACKET  /* R202 */
        { ActArraySize(c, &$$, &$1, nullptr); }
    | array_specifier T_LEFT_BRACKET constant_expression T_RIGHT_BRACKET  /* R203 */
        { ActArraySize(c, &$$, &$1, &$3); }
    ;

member_type_specifier
    : basic_type_specifier  /* R204 */
        { ActSpecifierType(c, &$$, &$1); }
    | struct_specifier  /* R205 */
        { $$ = $1; }
    | basic_type_specifier array_specifier  /* R206 */
        { ActSpecifierType(c, &$$, &$1); ActTypeWithArray(c, &$$, &$$, &$2); }
    ;

type_specifier_nonarray
    : struct_specifier  /* R207 */
        { $$ = $1; }
    | block_specifier  /* R208 */
        { $$ = $1; }
    | basic_type_specifier  /* R209 */
        { ActSpecifierType(c, &$$, &$1); }
    ;

precision_qualifier
    : T_HIGHP  /* R210 */
        { QualifierStart(&$$); $$.qualifier->precision = 3; }
    | T_MEDIUMP  /* R211 */
        { QualifierStart(&$$); $$.qualifier->precision = 2; }
    | T_LOWP  /* R212 */
        { QualifierStart(&$$); $$.qualifier->precision = 1; }
    ;

basic_type_specifier
    : T_VOID  /* R213 */
        { BasicSpecifier(&$$, &$1, 0, 1, 1); }
    | T_FLOAT  /* R214 */
        { BasicSpecifier(&$$, &$1, 1, 1, 1); }
    | T_INT  /* R215 */
        { BasicSpecifier(&$$, &$1, 2, 1, 1); }
    | T_UINT  /* R216 */
        { BasicSpecifier(&$$, &$1, 3, 1, 1); }
    | T_BOOL  /* R217 */
        { BasicSpecifier(&$$, &$1, 4, 1, 1); }
    | T_DOUBLE  /* R218 */
        { BasicSpecifier(&$$, &$1, 5, 1, 1); }
    | T_VEC2  /* R219 */
        { BasicSpecifier(&$$, &$1, 1, 2, 1); }
    | T_VEC3  /* R220 */
        { BasicSpecifier(&$$, &$1, 1, 3, 1); }
    | T_VEC4  /* R221 */
        { BasicSpecifier(&$$, &$1, 1, 4, 1); }
    | T_BVEC2  /* R222 */
        { BasicSpecifier(&$$, &$1, 4, 2, 1); }
    | T_BVEC3  /* R223 */
        { BasicSpecifier(&$$, &$1, 4, 3, 1); }
    | T_BVEC4  /* R224 */
        { BasicSpecifier(&$$, &$1, 4, 4, 1); }
    | T_IVEC2  /* R225 */
        { BasicSpecifier(&$$, &$1, 2, 2, 1); }
    | T_IVEC3  /* R226 */
        { BasicSpecifier(&$$, &$1, 2, 3, 1); }
    | T_IVEC4  /* R227 */
        { BasicSpecifier(&$$, &$1, 2, 4, 1); }
    | T_UVEC2  /* R228 */
        { BasicSpecifier(&$$, &$1, 3, 2, 1); }
    | T_UVEC3  /* R229 */
        { BasicSpecifier(&$$, &$1, 3, 3, 1); }
    | T_UVEC4  /* R230 */
        { BasicSpecifier(&$$, &$1, 3, 4, 1); }
    | T_DVEC2  /* R231 */
        { BasicSpecifier(&$$, &$1, 5, 2, 1); }
    | T_DVEC3  /* R232 */
        { BasicSpecifier(&$$, &$1, 5, 3, 1); }
    | T_DVEC4  /* R233 */
        { BasicSpecifier(&$$, &$1, 5, 4, 1); }
    | T_MAT2  /* R234 */
        { BasicSpecifier(&$$, &$1, 1, 2, 2); }
    | T_MAT2X2  /* R235 */
        { BasicSpecifier(&$$, &$1, 1, 2, 2); }
    | T_MAT3  /* R236 */
        { BasicSpecifier(&$$, &$1, 1, 3, 3); }
    | T_MAT3X3  /* R237 */
        { BasicSpecifier(&$$, &$1, 1, 3, 3); }
    | T_MAT4  /* R238 */
        { BasicSpecifier(&$$, &$1, 1, 4, 4); }
    | T_MAT4X4  /* R239 */
        { BasicSpecifier(&$$, &$1, 1, 4, 4); }
    | T_MAT2X3  /* R240 */
        { BasicSpecifier(&$$, &$1, 1, 2, 3); }
    | T_MAT2X4  /* R241 */
        { BasicSpecifier(&$$, &$1, 1, 2, 4); }
    | T_MAT3X2  /* R242 */
        { BasicSpecifier(&$$, &$1, 1, 3, 2); }
    | T_MAT3X4  /* R243 */
        { BasicSpecifier(&$$, &$1, 1, 3, 4); }
    | T_MAT4X2  /* R244 */
        { BasicSpecifier(&$$, &$1, 1, 4, 2); }
    | T_MAT4X3  /* R245 */
        { BasicSpecifier(&$$, &$1, 1, 4, 3); }
    | T_DMAT2  /* R246 */
        { BasicSpecifier(&$$, &$1, 5, 2, 2); }
    | T_DMAT2X2  /* R247 */
        { BasicSpecifier(&$$, &$1, 5, 2, 2); }
    | T_DMAT3  /* R248 */
        { BasicSpecifier(&$$, &$1, 5, 3, 3); }
    | T_DMAT3X3  /* R249 */
        { BasicSpecifier(&$$, &$1, 5, 3, 3); }
    | T_DMAT4  /* R250 */
        { BasicSpecifier(&$$, &$1, 5, 4, 4); }
    | T_DMAT4X4  /* R251 */
        { BasicSpecifier(&$$, &$1, 5, 4, 4); }
    | T_DMAT2X3  /* R252 */
        { BasicSpecifier(&$$, &$1, 5, 2, 3); }
    | T_DMAT2X4  /* R253 */
        { BasicSpecifier(&$$, &$1, 5, 2, 4); }
    | T_DMAT3X2  /* R254 */
        { BasicSpecifier(&$$, &$1, 5, 3, 2); }
    | T_DMAT3X4  /* R255 */
        { BasicSpecifier(&$$, &$1, 5, 3, 4); }
    | T_DMAT4X2  /* R256 */
        { BasicSpecifier(&$$, &$1, 5, 4, 2); }
    | T_DMAT4X3  /* R257 */
        { BasicSpecifier(&$$, &$1, 5, 4, 3); }
    | T_SAMPLER1D  /* R258 */
        { BasicSpecifier(&$$, &$1, 7, 1, 1); }
    | T_SAMPLER2D  /* R259 */
        { BasicSpecifier(&$$, &$1, 8, 1, 1); }
    | T_SAMPLER3D  /* R260 */
        { BasicSpecifier(&$$, &$1, 9, 1, 1); }
    | T_SAMPLERCUBE  /* R261 */
        { BasicSpecifier(&$$, &$1, 10, 1, 1); }
    | T_SAMPLER1DSHADOW  /* R262 */
        { BasicSpecifier(&$$, &$1, 11, 1, 1); }
    | T_SAMPLER2DSHADOW  /* R263 */
        { BasicSpecifier(&$$, &$1, 12, 1, 1); }
    | T_SAMPLER1DARRAY  /* R264 */
        { BasicSpecifier(&$$, &$1, 14, 1, 1); }
    | T_SAMPLER2DARRAY  /* R265 */
        { BasicSpecifier(&$$, &$1, 15, 1, 1); }
    | T_SAMPLER1DARRAYSHADOW  /* R266 */
        { BasicSpecifier(&$$, &$1, 17, 1, 1); }
    | T_SAMPLER2DARRAYSHADOW  /* R267 */
        { BasicSpecifier(&$$, &$1, 18, 1, 1); }
    | T_SAMPLERCUBESHADOW  /* R268 */
        { BasicSpecifier(&$$, &$1, 13, 1, 1); }
    | T_SAMPLERCUBEARRAY  /* R269 */
        { BasicSpecifier(&$$, &$1, 16, 1, 1); }
    | T_SAMPLERCUBEARRAYSHADOW  /* R270 */
        { BasicSpecifier(&$$, &$1, 19, 1, 1); }
    | T_ISAMPLER1D  /* R271 */
        { BasicSpecifier(&$$, &$1, 20, 1, 1); }
    | T_ISAMPLER2D  /* R272 */
        { BasicSpecifier(&$$, &$1, 21, 1, 1); }
    | T_ISAMPLER3D  /* R273 */
        { BasicSpecifier(&$$, &$1, 22, 1, 1); }
    | T_ISAMPLERCUBE  /* R274 */
        { BasicSpecifier(&$$, &$1, 23, 1, 1); }
    | T_ISAMPLER1DARRAY  /* R275 */
        { BasicSpecifier(&$$, &$1, 24, 1, 1); }
    | T_ISAMPLER2DARRAY  /* R276 */
        { BasicSpecifier(&$$, &$1, 25, 1, 1); }
    | T_ISAMPLERCUBEARRAY  /* R277 */
        { BasicSpecifier(&$$, &$1, 26, 1, 1); }
    | T_USAMPLER1D  /* R278 */
        { BasicSpecifier(&$$, &$1, 27, 1, 1); }
    | T_USAMPLER2D  /* R279 */
        { BasicSpecifier(&$$, &$1, 28, 1, 1); }
    | T_USAMPLER3D  /* R280 */
        { BasicSpecifier(&$$, &$1, 29, 1, 1); }
    | T_USAMPLERCUBE  /* R281 */
        { BasicSpecifier(&$$, &$1, 30, 1, 1); }
    | T_USAMPLER1DARRAY  /* R282 */
        { BasicSpecifier(&$$, &$1, 31, 1, 1); }
    | T_USAMPLER2DARRAY  /* R283 */
        { BasicSpecifier(&$$, &$1, 32, 1, 1); }
    | T_USAMPLERCUBEARRAY  /* R284 */
        { BasicSpecifier(&$$, &$1, 33, 1, 1); }
    | T_SAMPLER2DMS  /* R285 */
        { BasicSpecifier(&$$, &$1, 34, 1, 1); }
    | T_SAMPLER2DMSARRAY  /* R286 */
        { BasicSpecifier(&$$, &$1, 35, 1, 1); }
    | T_ISAMPLER2DMS  /* R287 */
        { BasicSpecifier(&$$, &$1, 36, 1, 1); }
    | T_ISAMPLER2DMSARRAY  /* R288 */
        { BasicSpecifier(&$$, &$1, 37, 1, 1); }
    | T_USAMPLER2DMS  /* R289 */
        { BasicSpecifier(&$$, &$1, 38, 1, 1); }
    | T_USAMPLER2DMSARRAY  /* R290 */
        { BasicSpecifier(&$$, &$1, 39, 1, 1); }
    | T_SAMPLERBUFFER  /* R291 */
        { BasicSpecifier(&$$, &$1, 40, 1, 1); }
    | T_USAMPLERBUFFER  /* R292 */
        { BasicSpecifier(&$$, &$1, 41, 1, 1); }
    | T_ISAMPLERBUFFER  /* R293 */
        { BasicSpecifier(&$$, &$1, 42, 1, 1); }
    | T_SAMPLER2DRECT  /* R294 */
        { BasicSpecifier(&$$, &$1, 43, 1, 1); }
    | T_SAMPLER2DRECTSHADOW  /* R295 */
        { BasicSpecifier(&$$, &$1, 44, 1, 1); }
    | T_ISAMPLER2DRECT  /* R296 */
        { BasicSpecifier(&$$, &$1, 45, 1, 1); }
    | T_USAMPLER2DRECT  /* R297 */
        { BasicSpecifier(&$$, &$1, 46, 1, 1); }
    | T_SAMPLEREXTERNALOES  /* R298 */
        { BasicSpecifier(&$$, &$1, 47, 1, 1); }
    | T_PATCH  /* R299 */
        { BasicSpecifier(&$$, &$1, kBasicVoid, 1, 1); }
    | T_TYPE_NAME  /* R300 */
        { ActTypeNameSpecifier(c, &$$, &$1); }
    | T_IMAGE1D  /* R301 */
        { BasicSpecifier(&$$, &$1, 49, 1, 1); }
    | T_IIMAGE1D  /* R302 */
        { BasicSpecifier(&$$, &$1, 50, 1, 1); }
    | T_UIMAGE1D  /* R303 */
        { BasicSpecifier(&$$, &$1, 51, 1, 1); }
    | T_IMAGE2D  /* R304 */
        { BasicSpecifier(&$$, &$1, 52, 1, 1); }
    | T_IIMAGE2D  /* R305 */
        { BasicSpecifier(&$$, &$1, 53, 1, 1); }
    | T_UIMAGE2D  /* R306 */
        { BasicSpecifier(&$$, &$1, 54, 1, 1); }
    | T_IMAGE3D  /* R307 */
        { BasicSpecifier(&$$, &$1, 55, 1, 1); }
    | T_IIMAGE3D  /* R308 */
        { BasicSpecifier(&$$, &$1, 56, 1, 1); }
    | T_UIMAGE3D  /* R309 */
        { BasicSpecifier(&$$, &$1, 57, 1, 1); }
    | T_IMAGE2DRECT  /* R310 */
        { BasicSpecifier(&$$, &$1, 58, 1, 1); }
    | T_IIMAGE2DRECT  /* R311 */
        { BasicSpecifier(&$$, &$1, 59, 1, 1); }
    | T_UIMAGE2DRECT  /* R312 */
        { BasicSpecifier(&$$, &$1, 60, 1, 1); }
    | T_IMAGECUBE  /* R313 */
        { BasicSpecifier(&$$, &$1, 61, 1, 1); }
    | T_IIMAGECUBE  /* R314 */
        { BasicSpecifier(&$$, &$1, 62, 1, 1); }
    | T_UIMAGECUBE  /* R315 */
        { BasicSpecifier(&$$, &$1, 63, 1, 1); }
    | T_IMAGEBUFFER  /* R316 */
        { BasicSpecifier(&$$, &$1, 64, 1, 1); }
    | T_IIMAGEBUFFER  /* R317 */
        { BasicSpecifier(&$$, &$1, 65, 1, 1); }
    | T_UIMAGEBUFFER  /* R318 */
        { BasicSpecifier(&$$, &$1, 66, 1, 1); }
    | T_IMAGE1DARRAY  /* R319 */
        { BasicSpecifier(&$$, &$1, 67, 1, 1); }
    | T_IIMAGE1DARRAY  /* R320 */
        { BasicSpecifier(&$$, &$1, 68, 1, 1); }
    | T_UIMAGE1DARRAY  /* R321 */
        { BasicSpecifier(&$$, &$1, 69, 1, 1); }
    | T_IMAGE2DARRAY  /* R322 */
        { BasicSpecifier(&$$, &$1, 70, 1, 1); }
    | T_IIMAGE2DARRAY  /* R323 */
        { BasicSpecifier(&$$, &$1, 71, 1, 1); }
    | T_UIMAGE2DARRAY  /* R324 */
        { BasicSpecifier(&$$, &$1, 72, 1, 1); }
    | T_IMAGECUBEARRAY  /* R325 */
        { BasicSpecifier(&$$, &$1, 73, 1, 1); }
    | T_IIMAGECUBEARRAY  /* R326 */
        { BasicSpecifier(&$$, &$1, 74, 1, 1); }
    | T_UIMAGECUBEARRAY  /* R327 */
        { BasicSpecifier(&$$, &$1, 75, 1, 1); }
    | T_IMAGE2DMS  /* R328 */
        { BasicSpecifier(&$$, &$1, 76, 1, 1); }
    | T_IIMAGE2DMS  /* R329 */
        { BasicSpecifier(&$$, &$1, 77, 1, 1); }
    | T_UIMAGE2DMS  /* R330 */
        { BasicSpecifier(&$$, &$1, 78, 1, 1); }
    | T_IMAGE2DMSARRAY  /* R331 */
        { BasicSpecifier(&$$, &$1, 79, 1, 1); }
    | T_IIMAGE2DMSARRAY  /* R332 */
        { BasicSpecifier(&$$, &$1, 80, 1, 1); }
    | T_UIMAGE2DMSARRAY  /* R333 */
        { BasicSpecifier(&$$, &$1, 81, 1, 1); }
    | T_ATOMIC_UINT  /* R334 */
        { BasicSpecifier(&$$, &$1, 82, 1, 1); }
    ;

struct_specifier
    : T_STRUCT T_IDENTIFIER T_LEFT_BRACE struct_declaration_list T_RIGHT_BRACE  /* R335 */
        { ActStructSpecifier(c, &$$, &$1, &$2, &$4); }
    | T_STRUCT T_LEFT_BRACE struct_declaration_list T_RIGHT_BRACE  /* R336 */
        { ActStructSpecifier(c, &$$, &$1, nullptr, &$3); }
    ;

block_specifier
    : T_IDENTIFIER T_LEFT_BRACE block_member_list T_RIGHT_BRACE  /* R337 */
        { ActBlockSpecifier(c, &$$, &$1, &$3); }
    ;

block_member_list
    : struct_declaration  /* R338 */
        { $$ = $1; }
    | block_member_list struct_declaration  /* R339 */
        { ActAppendBlockMembers(c, &$$, &$1, &$2); }
    ;

struct_declaration_list
    : struct_declaration  /* R340 */
        { $$ = $1; }
    | struct_declaration_list struct_declaration  /* R341 */
        { ActAppendMembers(c, &$$, &$1, &$2); }
    ;

member_type
    : type_qualifier_list member_type_specifier  /* R342 */
        { ActMemberType(c, &$$, &$1, &$2); }
    ;

struct_declaration
    : member_type struct_declarator_list T_SEMICOLON  /* R343 */
        { ActStructDeclaration(c, &$$, &$1, &$2); }
    | member_type T_SEMICOLON  /* R344 */
        { ActStructDeclaration(c, &$$, &$1, nullptr); }
    ;

struct_declarator_list
    : struct_declarator  /* R345 */
        { ActStructDeclarator(c, &$$, nullptr, &$1); }
    | struct_declarator_list T_COMMA struct_declarator  /* R346 */
        { ActStructDeclarator(c, &$$, &$1, &$3); }
    ;

struct_declarator
    : T_IDENTIFIER  /* R347 */
        { ActMemberName(c, &$$, &$1, nullptr); }
    | T_IDENTIFIER array_specifier  /* R348 */
        { ActMemberName(c, &$$, &$1, &$2); }
    ;

initializer
    : assignment_expression  /* R349 */
        { $$.node = $1.node; }
    | T_LEFT_BRACE initializer_list T_RIGHT_BRACE  /* R350 */
        { ActInitializerList(c, &$$, &$2, $1.line); }
    | T_LEFT_BRACE initializer_list T_COMMA T_RIGHT_BRACE  /* R351 */
        { ActInitializerList(c, &$$, &$2, $1.line); }
    ;

initializer_list
    : initializer  /* R352 */
        { ActInitializerElement(c, &$$, nullptr, &$1); }
    | initializer_list T_COMMA initializer  /* R353 */
        { ActInitializerElement(c, &$$, &$1, &$3); }
    ;

declaration_statement
    : declaration  /* R354 */
        { $$.node = $1.node; c->fragCoordLayoutPending = false; c->currentStream = c->defaultStream; }
    ;

statement
    : compound_statement  /* R355 */
        { $$.node = $1.node; }
    | statement_start_mark simple_statement  /* R357 */
        { $$ = $2; }
    ;

statement_start_mark
    : %empty  /* R356 */
        { ClearValue(&$$); c->labelPending = false; }
    ;

simple_statement
    : declaration_statement  /* R358 */
        { $$.node = $1.node; }
    | expression_statement  /* R359 */
        { $$.node = $1.node; }
    | selection_statement  /* R360 */
        { $$.node = $1.node; }
    | switch_statement  /* R361 */
        { $$.node = $1.node; }
    | case_label  /* R362 */
        { c->labelPending = true; $$.node = $1.node; }
    | iteration_statement  /* R363 */
        { $$.node = $1.node; }
    | jump_statement  /* R364 */
        { $$.node = $1.node; }
    ;

compound_statement
    : T_LEFT_BRACE T_RIGHT_BRACE  /* R365 */
        { $$.node = nullptr; }
    | T_LEFT_BRACE scope_push_mark statement_list scope_pop_mark T_RIGHT_BRACE  /* R368 */
        { $$.node = SequenceOf($3.node); $$.line = $1.line; }
    ;

scope_push_mark
    : %empty  /* R366 */
        { ClearValue(&$$); GlslSymbolTable::PushLevel(c->symbolTable); ++c->blockDepth; }
    ;

scope_pop_mark
    : %empty  /* R367 */
        { ClearValue(&$$); GlslSymbolTable::PopLevel(c->symbolTable); --c->blockDepth; }
    ;

statement_no_new_scope
    : compound_statement_no_new_scope  /* R369 */
        { $$.node = $1.node; }
    | simple_statement  /* R370 */
        { $$.node = $1.node; }
    ;

compound_statement_no_new_scope
    : T_LEFT_BRACE T_RIGHT_BRACE  /* R371 */
        { $$.node = PoolNew<GlslAggregateNode>($1.line, EOpSequence); }
    | T_LEFT_BRACE statement_list T_RIGHT_BRACE  /* R372 */
        { $$.node = SequenceOf($2.node); $$.line = $1.line; }
    ;

statement_list
    : statement  /* R373 */
        { $$.node = TreeBuilder::MakeAggregate(c->treeBuilder, $1.node, 0); }
    | statement_list statement  /* R374 */
        { $$.node = TreeBuilder::GrowAggregate(c->treeBuilder, $1.node, $2.node, 0); }
    ;

expression_statement
    : T_SEMICOLON  /* R375 */
        { $$.node = nullptr; }
    | expression T_SEMICOLON  /* R376 */
        { $$.node = $1.node; }
    ;

selection_mark
    : %empty  /* R377 */
        { ClearValue(&$$); ++c->selectionDepth; }
    ;

selection_statement
    : T_IF T_LEFT_PAREN expression T_RIGHT_PAREN selection_mark selection_rest_statement  /* R378 */
        { ActIf(c, &$$, &$1, &$3, &$6); }
    ;

selection_rest_statement
    : statement T_ELSE statement  /* R379 */
        { $$.node = $1.node; $$.node2 = $3.node; }
    | statement  /* R380 */
        { $$.node = $1.node; $$.node2 = nullptr; }
    ;

condition
    : expression  /* R381 */
        { $$.node = $1.node; ActCheckBool(c, $1.node ? $1.node->sourceLoc : $1.line, $1.node); }
    | fully_specified_type T_IDENTIFIER T_ASSIGN initializer  /* R382 */
        { ActConditionDeclaration(c, &$$, &$1, &$2, &$4, $3.line); }
    ;

precision_declaration
    : T_PRECISION precision_qualifier basic_type_specifier  /* R383 */
        { ActPrecisionDeclaration(c, &$$, &$1, &$2, &$3); }
    ;

switch_mark
    : %empty  /* R384 */
        { ClearValue(&$$); PushSwitchContext(c); }
    ;

switch_statement
    : T_SWITCH T_LEFT_PAREN switch_mark expression T_RIGHT_PAREN compound_statement  /* R385 */
        { ActSwitch(c, &$$, &$1, &$4, &$6); }
    ;

case_label
    : T_CASE expression T_COLON  /* R386 */
        { ActCase(c, &$$, &$1, &$2); }
    | T_DEFAULT T_COLON  /* R387 */
        { ActCase(c, &$$, &$1, nullptr); }
    ;

while_mark
    : %empty  /* R388 */
        { ClearValue(&$$); GlslSymbolTable::PushLevel(c->symbolTable); ++c->loopDepth; }
    ;

iteration_statement
    : T_WHILE T_LEFT_PAREN while_mark condition T_RIGHT_PAREN statement_no_new_scope  /* R389 */
        { GlslSymbolTable::PopLevel(c->symbolTable); $$.node = MakeLoopNode(c->treeBuilder, $6.node, $4.node, nullptr, true, $1.line); --c->loopDepth; }
    | T_DO do_mark statement do_end_mark T_WHILE T_LEFT_PAREN expression T_RIGHT_PAREN T_SEMICOLON  /* R392 */
        { ActCheckBool(c, $9.line, $7.node); $$.node = MakeLoopNode(c->treeBuilder, $3.node, $7.node, nullptr, false, $1.line); }
    | T_FOR T_LEFT_PAREN for_mark for_init_statement for_rest_statement T_RIGHT_PAREN statement_no_new_scope  /* R394 */
        { ActFor(c, &$$, &$1, &$4, &$5, &$7); }
    ;

do_mark
    : %empty  /* R390 */
        { ClearValue(&$$); GlslSymbolTable::PushLevel(c->symbolTable); ++c->loopDepth; }
    ;

do_end_mark
    : %empty  /* R391 */
        { ClearValue(&$$); GlslSymbolTable::PopLevel(c->symbolTable); --c->loopDepth; }
    ;

for_mark
    : %empty  /* R393 */
        { ClearValue(&$$); GlslSymbolTable::PushLevel(c->symbolTable); ++c->loopDepth; }
    ;

for_init_statement
    : expression_statement  /* R395 */
        { $$.node = $1.node; }
    | declaration_statement  /* R396 */
        { $$.node = $1.node; }
    ;

condition_opt
    : condition  /* R397 */
        { $$.node = $1.node; }
    | %empty  /* R398 */
        { ClearValue(&$$); }
    ;

for_rest_statement
    : condition_opt T_SEMICOLON  /* R399 */
        { $$.node = $1.node; $$.node2 = nullptr; }
    | condition_opt T_SEMICOLON expression  /* R400 */
        { $$.node = $1.node; $$.node2 = $3.node; }
    ;

jump_statement
    : T_CONTINUE T_SEMICOLON  /* R401 */
        { ActJump(c, &$$, &$1, EOpContinue, nullptr); }
    | T_BREAK T_SEMICOLON  /* R402 */
        { ActJump(c, &$$, &$1, EOpBreak, nullptr); }
    | T_RETURN T_SEMICOLON  /* R403 */
        { ActJump(c, &$$, &$1, EOpReturn, nullptr); }
    | T_RETURN expression T_SEMICOLON  /* R404 */
        { ActJump(c, &$$, &$1, EOpReturn, &$2); }
    | T_DISCARD T_SEMICOLON  /* R405 */
        { ActJump(c, &$$, &$1, EOpKill, nullptr); }
    ;

translation_unit
    : external_declaration  /* R406 */
        { ActTranslationUnit(c, &$$, nullptr, &$1); }
    | translation_unit external_declaration  /* R407 */
        { ActTranslationUnit(c, &$$, &$1, &$2); }
    ;

external_declaration
    : function_definition  /* R408 */
        { $$.node = $1.node; }
    | declaration  /* R409 */
        { $$.node = $1.node; c->fragCoordLayoutPending = false; c->currentStream = c->defaultStream; }
    ;

function_body_mark
    : %empty  /* R410 */
        { ClearValue(&$$); ActFunctionBodyStart(c, &$0); }
    ;

function_definition
    : function_prototype function_body_mark compound_statement_no_new_scope  /* R411 */
        { ActFunctionDefinition(c, &$$, &$1, &$3); }
    ;

image_format_qualifier
    : T_RGBA32F  /* R412 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 1; }
    | T_RGBA16F  /* R413 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 2; }
    | T_RG32F  /* R414 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 3; }
    | T_RG16F  /* R415 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 4; }
    | T_R11F_G11F_B10F  /* R416 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 5; }
    | T_R32F  /* R417 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 6; }
    | T_R16F  /* R418 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 7; }
    | T_RGBA16  /* R419 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 8; }
    | T_RGB10_A2  /* R420 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 9; }
    | T_RGBA8  /* R421 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 10; }
    | T_RG16  /* R422 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 11; }
    | T_RG8  /* R423 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 12; }
    | T_R16  /* R424 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 13; }
    | T_R8  /* R425 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 14; }
    | T_RGBA16_SNORM  /* R426 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 15; }
    | T_RGBA8_SNORM  /* R427 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 16; }
    | T_RG16_SNORM  /* R428 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 17; }
    | T_RG8_SNORM  /* R429 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 18; }
    | T_R16_SNORM  /* R430 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 19; }
    | T_R8_SNORM  /* R431 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 20; }
    | T_RGBA32I  /* R432 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 21; }
    | T_RGBA16I  /* R433 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 22; }
    | T_RGBA8I  /* R434 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 23; }
    | T_RG32I  /* R435 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 24; }
    | T_RG16I  /* R436 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 25; }
    | T_RG8I  /* R437 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 26; }
    | T_R32I  /* R438 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 27; }
    | T_R16I  /* R439 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 28; }
    | T_R8I  /* R440 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 29; }
    | T_RGBA32UI  /* R441 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 30; }
    | T_RGBA16UI  /* R442 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 31; }
    | T_RGB10_A2UI  /* R443 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 32; }
    | T_RGBA8UI  /* R444 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 33; }
    | T_RG32UI  /* R445 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 34; }
    | T_RG16UI  /* R446 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 35; }
    | T_RG8UI  /* R447 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 36; }
    | T_R32UI  /* R448 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 37; }
    | T_R16UI  /* R449 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 38; }
    | T_R8UI  /* R450 */
        { QualifierStart(&$$); $$.qualifier->imageFormat = 39; }
    ;

memory_qualifier
    : T_COHERENT  /* R451 */
        { QualifierStart(&$$); $$.qualifier->memoryQualifiers = 1; }
    | T_VOLATILE  /* R452 */
        { QualifierStart(&$$); $$.qualifier->memoryQualifiers = 2; }
    | T_RESTRICT  /* R453 */
        { QualifierStart(&$$); $$.qualifier->memoryQualifiers = 4; }
    | T_READONLY  /* R454 */
        { QualifierStart(&$$); $$.qualifier->memoryQualifiers = 8; }
    | T_WRITEONLY  /* R455 */
        { QualifierStart(&$$); $$.qualifier->memoryQualifiers = 16; }
    ;

%%
